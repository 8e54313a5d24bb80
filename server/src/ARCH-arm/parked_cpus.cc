#include "parked_cpus.h"

#include "region.h"

void reserve_parked_cpus_code(char const *start, char const *end)
{
  mem_manager->regions->add(
    Region::start_size(start, end - start, ".cpu_boot", Region::Root, 0),
    true);
}

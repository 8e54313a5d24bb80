// Memory presetting fills physical memory.

#include "preset_fill.h"

#include <string.h>

#include "phys_mem.h"

void preset_fill(unsigned long begin, unsigned long size, unsigned char val)
{
  memset(phys_ptr(begin, size), val, size);
}

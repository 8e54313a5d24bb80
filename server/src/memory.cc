// The RAM allocator and the two global region lists it works on.

#include "region.h"

#include <stdio.h>

Region __regs[300];
Region __ram[32];
Region_list regions;
Region_list ram;

static Memory _mem_manager = { &ram, &regions };
Memory *mem_manager = &_mem_manager;

namespace {

// No block starts below this, so that 0 can mean "nothing found".
enum : unsigned long { Lowest_block = 8 };

}

unsigned long
Memory::find_free_ram(unsigned long size, unsigned long min_addr,
                      unsigned long max_addr, unsigned align) const
{
  if (min_addr < Lowest_block)
    min_addr = Lowest_block;

  for (Region const *r = ram->begin(); r != ram->end(); ++r)
    {
      if (min_addr >= r->end())
        continue;
      if (r->begin() >= max_addr)
        continue;

      // The raised minimum carries over to the higher entries.
      if (min_addr < r->begin())
        min_addr = r->begin();

      unsigned long long last = r->end() < max_addr ? r->end() : max_addr;
      Region window(min_addr, last, "ram for modules", Region::No_mem);
      if (unsigned long long start = regions->find_free(window, size, align))
        return start;
    }
  return 0;
}

unsigned long
Memory::find_free_ram_rev(unsigned long size, unsigned long min_addr,
                          unsigned long max_addr, unsigned align) const
{
  if (min_addr < Lowest_block)
    min_addr = Lowest_block;

  for (Region const *r = ram->end(); r != ram->begin();)
    {
      --r;
      if (min_addr >= r->end())
        continue;
      if (r->begin() >= max_addr)
        continue;

      unsigned long long first = min_addr > r->begin() ? min_addr : r->begin();
      // The lowered maximum carries over to the lower entries.
      if (r->end() < max_addr)
        max_addr = r->end();

      Region window(first, max_addr, "ram for modules", Region::No_mem);
      if (unsigned long long start = regions->find_free_rev(window, size, align))
        return start;
    }
  return 0;
}

void dump_ram_map(bool show_total)
{
  unsigned long long total = 0;
  for (Region const *r = ram.begin(); r != ram.end(); ++r)
    {
      printf("  RAM: %016llx - %016llx: %lldkB\n", r->begin(), r->end(),
             r->size() >> 10);
      total += r->size();
    }
  if (show_total)
    printf("  Total RAM: %lldMB\n", total >> 20);
}

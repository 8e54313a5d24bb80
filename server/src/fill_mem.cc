// Presetting free RAM with a fill byte ("-presetmem=").

#include "fill_mem.h"

#include <stdio.h>

#include "kassert.h"
#include "preset_fill.h"
#include "region.h"

unsigned long long mem_end = Ram_address_limit;

void verbose_memset(unsigned long begin, unsigned long end, unsigned char val)
{
  assert(begin <= end);
  printf("Presetting memory %16lx - %16lx to '0x%x'\n", begin, end, val);
  preset_fill(begin, end - begin + 1, val);
}

namespace {

// The entry with the lowest begin among those that end at or above b, or
// null. regions is ordered by address except where overlaps were allowed
// (".cpu_boot" lies inside the loader's region and is stored in front of
// it), so the next occupied piece is searched, not taken from list order.
Region const *next_occupied(unsigned long long b)
{
  Region const *next = 0;
  for (Region const *g = regions.begin(); g != regions.end(); ++g)
    if (g->end() >= b && (!next || g->begin() < next->begin()))
      next = g;
  return next;
}

} // namespace

void fill_mem(unsigned char fill_value)
{
  for (Region const *r = ram.begin(); r != ram.end(); ++r)
    {
      unsigned long long b = r->begin();
      unsigned long long e = r->end();
      if (b > mem_end)
        continue;
      if (e > mem_end)
        e = mem_end;

      // Every gap between occupied pieces, in ascending order.
      while (b <= e)
        {
          Region const *g = next_occupied(b);
          if (!g || g->begin() > e)
            {
              verbose_memset(b, e, fill_value);
              break;
            }
          if (b < g->begin())
            verbose_memset(b, g->begin() - 1, fill_value);
          if (g->end() >= e)
            break;
          b = g->end() + 1;
        }
    }
}

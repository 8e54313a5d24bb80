// Presetting free RAM with a fill byte ("-presetmem=").

#include "startup.h"

#include <stdio.h>
#include <string.h>

#include "kassert.h"
#include "region.h"

void verbose_memset(unsigned long begin, unsigned long end, unsigned char val)
{
  assert(begin <= end);
  printf("Presetting memory %16lx - %16lx to '0x%x'\n", begin, end, val);
  memset(reinterpret_cast<void *>(begin), val, end - begin + 1);
}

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

      // regions is ordered by address: the gaps between its entries are
      // the free memory.
      for (Region const *g = regions.begin(); g != regions.end(); ++g)
        {
          if (g->end() < b)
            continue;
          if (g->begin() > e)
            break;
          if (b < g->begin())
            verbose_memset(b, g->begin() - 1, fill_value);
          b = g->end() + 1;
        }

      if (b <= e)
        verbose_memset(b, e, fill_value);
    }
}

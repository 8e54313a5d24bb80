#pragma once
// The order in which module relocation visits the modules: their indices
// sorted by ascending start address. One boot relocates once, so the sorter
// is filled once and never reset.

#include "boot_modules.h"
#include "phys_mem.h"
#include "support.h"

enum { Max_mods = 256 };

extern unsigned short mod_sorter[Max_mods];
extern unsigned short *mod_sorter_end;

// True when module l starts below module r.
struct Mbi_mod_cmp
{
  Boot_modules *m;

  explicit Mbi_mod_cmp(Boot_modules *mods) : m(mods) {}

  bool operator () (unsigned l, unsigned r) const
  {
    return phys_addr(m->module(l, false).start)
           < phys_addr(m->module(r, false).start);
  }
};

// Inserts v behind all entries that do not sort after it, so that equal
// keys keep their insertion order.
template<typename CMP>
void mod_insert_sorted(unsigned short v, CMP const &cmp)
{
  if (mod_sorter_end >= mod_sorter + Max_mods)
    panic("too much modules for module sorter");

  unsigned short *pos = mod_sorter;
  while (pos != mod_sorter_end && !cmp(v, *pos))
    ++pos;

  for (unsigned short *p = mod_sorter_end; p != pos; --p)
    *p = *(p - 1);

  *pos = v;
  ++mod_sorter_end;
}

// The module registry's own members: the modules' regions, and their
// relocation, all image modules into one free area behind the module
// address, in an order that never overwrites a module not yet moved.

#include <stdio.h>
#include <string.h>

#include "align.h"
#include "boot_modules.h"
#include "memmove_fast.h"
#include "mod_sorter.h"
#include "phys_mem.h"
#include "platform.h"
#include "region.h"
#include "stop_notes.h"
#include "support.h"

char const *const Boot_modules::Mod_reg = ".Module";

unsigned short mod_sorter[Max_mods];
unsigned short *mod_sorter_end = mod_sorter;

namespace {

// Page-rounded sizes in 64 bits: a size near 4 GiB must not round to a few
// pages.
unsigned long long calc_modules_size(Boot_modules const *mods,
                                     unsigned align_bits)
{
  unsigned long long sum = 0;
  for (unsigned i = 0; i < mods->num_modules(); ++i)
    sum += round_up<unsigned long long>(mods->module(i, true).size(),
                                        align_bits);
  return sum;
}

unsigned long module_start(Boot_modules const *mods, unsigned idx)
{ return phys_addr(mods->module(idx, true).start); }

unsigned long long module_span(Boot_modules const *mods, unsigned idx)
{
  return round_up<unsigned long long>(mods->module(idx, true).size(),
                                      Page_shift);
}

}

Region Boot_modules::mod_region(unsigned index, unsigned long start,
                                unsigned long size, Region::Type type)
{
  return Region::start_size((unsigned long long)start, size, Mod_reg, type,
                            (short)index);
}

bool Boot_modules::is_base_module(Mod_info const *mod)
{
  unsigned long long t = mod->flags & Mod_info_flag_mod_mask;
  return t >= Mod_info_flag_mod_kernel && t <= Mod_info_flag_mod_roottask;
}

void
Boot_modules::_move_module(unsigned i, void *dest, void const *src,
                           unsigned long size)
{
  unsigned long d = phys_addr(dest);
  unsigned long s = phys_addr(src);
  Region target = Region::start_size(d, size, Mod_reg, Region::Root, 0);

  if (dest == src)
    {
      regions.add(target, false);
      return;
    }

  char *vdest = phys_ptr<char>(Platform_base::platform->to_virt(d), size);
  char const *vsrc
    = phys_ptr<char const>(Platform_base::platform->to_virt(s), size);

  printf("  moving module %02d { %lx-%lx } -> { %lx-%lx } [%ld]\n",
         i, s, s + size - 1, d, d + size - 1, (long)size);

  // The whole target, not only its first byte: a target that the
  // free-area search never saw must not reach past RAM or into a region.
  if (!ram.contains(target))
    panic("Panic: Would move outside of RAM");

  if (Region *o = regions.find(target))
    {
      // The board's addresses, wherever its memory is held.
      printf("ERROR: module target [%p-%p) overlaps\n",
             reinterpret_cast<void *>(d),
             reinterpret_cast<void *>(d + size - 1));
      o->vprint();
      regions.dump();
      panic("cannot move module");
    }

  memmove_fast(vdest, vsrc, size);

  // The kernel gets whole pages; leave no stale bytes behind the module.
  char *tail = vdest + size;
  unsigned long pad = round_up(phys_addr(tail), Page_shift) - phys_addr(tail);
  memset(tail, 0, pad);

  regions.add(target, false);
}

void
Boot_modules::merge_mod_regions()
{
  for (Region *r = regions.begin(); r != regions.end(); ++r)
    if (r->name() == Mod_reg)
      r->sub_type(Region::Root_loaded);
  regions.optimize();
}

void
Boot_modules::move_modules(unsigned long modaddr)
{
  unsigned count = num_modules();

  // The modules' image reservations are dropped so that the target area may
  // overlap their present places.
  for (Region *r = regions.begin(); r != regions.end();)
    if (r->name() == Mod_reg)
      r = regions.remove(r);
    else
      ++r;

  printf("  Moving up to %d modules behind %lx\n", count, modaddr);

  unsigned long long req_size = calc_modules_size(this, Page_shift);
  unsigned long to = req_size <= ~0UL
                     ? mem_manager->find_free_ram(req_size, modaddr, ~0UL,
                                                  Page_shift)
                     : 0;
  if (!to)
    {
      note_no_room_for_modules(req_size, modaddr);
      printf("fatal: could not find free RAM region for modules\n"
             "       need %llx bytes above %lx\n", req_size, modaddr);
      ram.dump();
      regions.dump();
      loader_exit(5);
    }

  Mbi_mod_cmp cmp(this);
  for (unsigned i = 0; i < count; ++i)
    mod_insert_sorted(i, cmp);

  // Modules before the split move up (or stay): copied top down. From the
  // split on they move down: copied bottom up.
  unsigned long long cursor = to;
  unsigned short *split = mod_sorter;
  for (; split != mod_sorter_end; ++split)
    {
      if (cursor < module_start(this, *split))
        break;
      cursor += module_span(this, *split);
    }
  unsigned long long const end_fwd_addr = cursor;

  cursor = end_fwd_addr;
  for (unsigned short *p = split; p != mod_sorter;)
    {
      --p;
      unsigned long long span = module_span(this, *p);
      cursor -= span;
      move_module(*p, phys_ptr((unsigned long)cursor, (unsigned long)span));
    }

  cursor = end_fwd_addr;
  for (unsigned short *p = split; p != mod_sorter_end; ++p)
    {
      unsigned long long span = module_span(this, *p);
      move_module(*p, phys_ptr((unsigned long)cursor, (unsigned long)span));
      cursor += span;
    }

  merge_mod_regions();
}

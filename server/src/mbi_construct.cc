// The boot information: one block with the list header, one record per
// module and the modules' command lines.

#include <string.h>

#include "align.h"
#include "boot_modules.h"
#include "kassert.h"
#include "mbi.h"
#include "phys_mem.h"
#include "region.h"
#include "support.h"

namespace {

// The 2 counts address bits, not bytes: lengths go up to a multiple of 4, so 5 becomes 8 and 8
// stays 8.
unsigned long round_wordsize(unsigned long s)
{ return round_up(s, 2); }

char const *text(unsigned long long addr)
{ return phys_ptr<char const>(static_cast<unsigned long>(addr)); }

// Copies s with its NUL to store; returns the space it takes in the area.
unsigned long store_string(char *store, char const *s)
{
  unsigned long len = strlen(s) + 1;
  memcpy(store, s, len);
  return round_wordsize(len);
}

}

unsigned long
Internal_module_base::cmdline_size() const
{ return strlen(_cmdline) + 1; }

// Fills one record and copies the command line. cmdline_store must have room for cmdline_size()
// bytes; the caller advances its own string pointer afterwards.
void
Internal_module_base::set(qzutil_qzmod_mod *m, char *cmdline_store) const
{
  m->cmdline = phys_addr(cmdline_store);
  memcpy(cmdline_store, _cmdline, cmdline_size());
  set_region(m);
  m->flags = 0;
}

// Measures first, then writes: the sizing loops and the filling loops must visit the same modules
// and round the strings alike, or str would run past the block.
qzutil_qzmod_info *
Boot_modules_image_mode::construct_mbi(unsigned long mod_addr,
                                       Internal_module_list const &internal_mods)
{
  unsigned long mod_count = mod_header->num_mods + internal_mods.cnt;
  assert(mod_count >= 1);
  if (mod_count > Max_modules)
    panic("%lu modules (%u of the image, %u of the platform): the boot "
          "information takes at most %u", mod_count, mod_header->num_mods,
          internal_mods.cnt, (unsigned)Max_modules);

  unsigned long mbi_size = sizeof(qzutil_qzmod_info)
                           + sizeof(qzutil_qzmod_mod) * mod_count;
  for (Mod_info const *mi = module_infos; mi != mod_end_iter(); ++mi)
    if (mi->cmdline)
      mbi_size += round_wordsize(strlen(text(mi->cmdline)) + 1);
  for (Internal_module_base const *m = internal_mods.root; m; m = m->next())
    mbi_size += round_wordsize(m->cmdline_size());

  unsigned long mbi_size_full = round_up(mbi_size, Page_shift);
  unsigned long b = mem_manager->find_free_ram(mbi_size_full, 0, ~0UL, Page_shift);
  if (!b)
    panic("fatal: could not allocate MBI memory: %lu bytes\n", mbi_size_full);

  // Registered before move_modules runs, whose search for free RAM could otherwise pick this very
  // block as the modules' target.
  regions.add(Region::start_size(b, mbi_size_full, ".mbi_rt", Region::Root,
                                 Region::Root_loaded), false);
  qzutil_qzmod_info *mbi = phys_ptr<qzutil_qzmod_info>(b, mbi_size);
  // Clears what is not written below, such as the vbe fields, and leaves cmdline at 0 in the
  // record of an image module without a command line.
  memset(mbi, 0, mbi_size);

  qzutil_qzmod_mod *mods = reinterpret_cast<qzutil_qzmod_mod *>(mbi + 1);
  // The strings follow the last record: with three modules they start at offset 48 + 3 * 32 = 144.
  char *str = reinterpret_cast<char *>(mods + mod_count);
  mbi->mods_count = mod_count;
  mbi->mods_addr = phys_addr(mods);

  for (Mod_info const *mi = module_infos; mi != mod_end_iter(); ++mi)
    if (mi->size == 0)
      panic("Module %zd '%s' empty, modules must not have zero size.",
            (size_t)(mi - module_infos), text(mi->name));

  // The records take their addresses from mi->start, so they are written only after the modules
  // have reached their final places.
  move_modules(mod_addr);

  // Base modules first, so that the kernel's record comes before the rest
  // wherever the image put it.
  qzutil_qzmod_mod *out = mods;
  for (int pass = 0; pass < 2; ++pass)
    for (Mod_info const *mi = module_infos; mi != mod_end_iter(); ++mi)
      {
        // Pass 0 skips the other modules and pass 1 the base modules, so each module gets exactly
        // one record.
        if (is_base_module(mi) != (pass == 0))
          continue;

        if (mi->cmdline)
          {
            out->cmdline = phys_addr(str);
            str += store_string(str, text(mi->cmdline));
          }
        out->mod_start = static_cast<qz_addr_t>(mi->start);
        out->mod_end = out->mod_start + mi->size;
        // Only the module type in the low three bits is handed on; the addressing flag, 16, is
        // masked out.
        out->flags = mi->flags & Mod_info_flag_mod_mask;
        ++out;
      }

  for (Internal_module_base const *m = internal_mods.root; m; m = m->next())
    {
      // The internal modules come last, in list order. set() does not report the space it used, so
      // str advances by the same rounded size that was added to mbi_size.
      m->set(out++, str);
      str += round_wordsize(m->cmdline_size());
    }

  return mbi;
}

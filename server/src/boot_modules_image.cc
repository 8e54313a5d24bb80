// The image registry: the modules of the module table behind the loader
// (module_table.cc reads and checks it), their reservations and moves, and
// the boot information built from them: one block with the list header,
// one record per module and the modules' command lines.

#include <stdio.h>
#include <string.h>

#include "align.h"
#include "boot_modules.h"
#include "kassert.h"
#include "mbi.h"
#include "phys_mem.h"
#include "platform.h"
#include "region.h"
#include "support.h"

namespace {

unsigned long round_wordsize(unsigned long s)
{ return round_up(s, 2); }

// Copies s with its NUL to store; returns the space it takes in the area.
unsigned long store_string(char *store, char const *s)
{
  unsigned long len = strlen(s) + 1;
  memcpy(store, s, len);
  return round_wordsize(len);
}

}

void Boot_modules_image_mode::reserve()
{
  // Three bytes short of the end of the last string: only the tail of the
  // last digest text, which nothing reads, stays outside.
  unsigned long hdr = phys_addr(mod_header);
  regions.add(Region::start_size(
                  (unsigned long long)hdr,
                  (unsigned long)(modinfo_max_payload_addr - hdr) - 3,
                  ".modinfo", Region::Boot, 0));

  unsigned index = 0;
  for (Mod_info *m = module_infos; m != mod_end_iter(); ++m, ++index)
    {
      m->start = Platform_base::platform->to_phys((qz_addr_t)m->start);
      regions.add(mod_region(index, (unsigned long)m->start, m->size));
    }
}

Boot_modules::Module
Boot_modules_image_mode::module(unsigned index, bool) const
{
  Mod_info const &m = module_infos[index];
  Module r;
  r.start = table_ptr(m.start, m.size);
  r.end = r.start + m.size;
  r.cmdline = table_ptr(m.name);
  return r;
}

unsigned Boot_modules_image_mode::num_modules() const
{
  return mod_header->num_mods;
}

int Boot_modules_image_mode::base_mod_idx(Mod_info_flags mod_info_mod_type)
{
  unsigned n = num_modules();
  for (unsigned i = 0; i < n; ++i)
    if ((module_infos[i].flags & Mod_info_flag_mod_mask)
        == (unsigned long long)mod_info_mod_type)
      return i;
  return -1;
}

void Boot_modules_image_mode::move_module(unsigned index, void *dest)
{
  Mod_info &m = module_infos[index];
  _move_module(index, dest, table_ptr(m.start, m.size), m.size);
  m.start = (unsigned long long)phys_addr(dest);
}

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
      mbi_size += round_wordsize(strlen(table_ptr(mi->cmdline)) + 1);
  for (Internal_module_base const *m = internal_mods.root; m; m = m->next())
    mbi_size += round_wordsize(m->cmdline_size());

  unsigned long mbi_size_full = round_up(mbi_size, Page_shift);
  unsigned long b = mem_manager->find_free_ram(mbi_size_full, 0, ~0UL, Page_shift);
  if (!b)
    panic("fatal: could not allocate MBI memory: %lu bytes\n", mbi_size_full);

  regions.add(Region::start_size(b, mbi_size_full, ".mbi_rt", Region::Root,
                                 Region::Root_loaded), false);
  qzutil_qzmod_info *mbi = phys_ptr<qzutil_qzmod_info>(b, mbi_size);
  memset(mbi, 0, mbi_size);

  qzutil_qzmod_mod *mods = reinterpret_cast<qzutil_qzmod_mod *>(mbi + 1);
  char *str = reinterpret_cast<char *>(mods + mod_count);
  mbi->mods_count = mod_count;
  mbi->mods_addr = phys_addr(mods);

  for (Mod_info const *mi = module_infos; mi != mod_end_iter(); ++mi)
    check_module_not_empty(mi - module_infos, *mi);

  move_modules(mod_addr);

  // Base modules first, so that the kernel's record comes before the rest
  // wherever the image put it.
  qzutil_qzmod_mod *out = mods;
  for (int pass = 0; pass < 2; ++pass)
    for (Mod_info const *mi = module_infos; mi != mod_end_iter(); ++mi)
      {
        if (is_base_module(mi) != (pass == 0))
          continue;

        if (mi->cmdline)
          {
            out->cmdline = phys_addr(str);
            str += store_string(str, table_ptr(mi->cmdline));
          }
        out->mod_start = static_cast<qz_addr_t>(mi->start);
        out->mod_end = out->mod_start + mi->size;
        out->flags = mi->flags & Mod_info_flag_mod_mask;
        ++out;
      }

  for (Internal_module_base const *m = internal_mods.root; m; m = m->next())
    {
      m->set(out++, str);
      str += round_wordsize(m->cmdline_size());
    }

  return mbi;
}

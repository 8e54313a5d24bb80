// The image registry: the module table that the image builder wrote behind
// the loader, converted to absolute addresses at start-up.

#include <string.h>

#include "boot_modules.h"
#include "kassert.h"
#include "platform.h"
#include "support.h"

#include "image_syms.h"

char const *const Boot_modules::Mod_reg = ".Module";

// Filled in by the image builder after linking, so it must occupy bytes in
// the file: a named section keeps the all-zero object out of .bss.
Image_info image_info __attribute__((section(".image_info")));

Mod_header *mod_header;
Mod_info *module_infos;
unsigned long long modinfo_max_payload_addr;

namespace {

char const *low_ptr(unsigned long long v)
{ return reinterpret_cast<char const *>(static_cast<unsigned long>(v)); }

unsigned long addr_of(void const *p)
{ return reinterpret_cast<unsigned long>(p); }

// The addresses recorded by the image build are those of the link address;
// the loader may run elsewhere.
void rebase_image_info(Image_info *info, char const *first_byte)
{
  unsigned long long offset
    = (unsigned long long)(long long)(long)addr_of(first_byte)
      - info->start_of_binary;
  info->start_of_binary = addr_of(first_byte);
  info->end_of_binary += offset;
  info->module_data_start += offset;
  if (info->bin_addr_end_bin)
    info->bin_addr_end_bin += offset;
}

void check_post_processed(Image_info const *info)
{
  if (!info->version || !info->end_of_binary || !info->module_data_start)
    panic("kelvarine ELF file post-processing did not run");
  if (!info->module_header)
    panic("kelvarine ELF file post-processing did not run");
}

Mod_info *mod_info_mods(Mod_header const *hdr)
{
  if (hdr->flags & Mod_header_flag_direct_addressing)
    return reinterpret_cast<Mod_info *>(static_cast<unsigned long>(hdr->mods));
  return reinterpret_cast<Mod_info *>(addr_of(hdr)
                                      + static_cast<unsigned long>(hdr->mods));
}

void mod_translate_addresses_to_absolute()
{
  if (!(mod_header->flags & Mod_header_flag_direct_addressing))
    {
      unsigned long hdr = addr_of(mod_header);
      mod_header->mbi_cmdline
        = (unsigned long)(hdr + (unsigned long)mod_header->mbi_cmdline);
      mod_header->mods = (unsigned long)(hdr + (unsigned long)mod_header->mods);
      mod_header->flags |= Mod_header_flag_direct_addressing;
    }

  for (Mod_info *m = module_infos; m != mod_end_iter(); ++m)
    {
      if ((unsigned)m->flags & Mod_info_flag_direct_addressing)
        continue;
      unsigned long long self = addr_of(m);
      m->start += self;
      m->name += self;
      m->cmdline += self;
      m->md5sum_compr += self;
      m->md5sum_uncompr += self;
      m->flags |= Mod_info_flag_direct_addressing;
    }
}

void max_payload_addr_str(unsigned long long v)
{
  unsigned long long end = v + strlen(low_ptr(v)) + 1;
  if (end > modinfo_max_payload_addr)
    modinfo_max_payload_addr = end;
}

// The strings follow the records; the highest one ends the block that
// reserve() protects.
void modinfo_gen_payload_size()
{
  modinfo_max_payload_addr = 0;
  max_payload_addr_str(mod_header->mbi_cmdline);
  for (Mod_info *m = module_infos; m != mod_end_iter(); ++m)
    {
      max_payload_addr_str(m->name);
      max_payload_addr_str(m->cmdline);
      max_payload_addr_str(m->md5sum_compr);
      max_payload_addr_str(m->md5sum_uncompr);
    }
}

} // namespace

void init_modules_infos(Image_info *info, char const *first_byte)
{
  rebase_image_info(info, first_byte);
  check_post_processed(info);

  mod_header = reinterpret_cast<Mod_header *>(
      const_cast<char *>(first_byte)
      + static_cast<unsigned long>(info->module_header));
  assert(((unsigned long)mod_header & 7ul) == 0);

  module_infos = mod_info_mods(mod_header);
  assert(((unsigned long)module_infos & 7ul) == 0);

  mod_translate_addresses_to_absolute();
  modinfo_gen_payload_size();
}

void init_modules_infos()
{
  init_modules_infos(&image_info, loader_image_start());
}

char const *mod_info_mbi_cmdline(Mod_header const *hdr)
{
  if (hdr->flags & Mod_header_flag_direct_addressing)
    return low_ptr(hdr->mbi_cmdline);
  return reinterpret_cast<char const *>(hdr)
         + static_cast<unsigned long>(hdr->mbi_cmdline);
}

Mod_info *mod_end_iter()
{
  return module_infos + mod_header->num_mods;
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

void Boot_modules_image_mode::reserve()
{
  // Three bytes short of the end of the last string: only the tail of the
  // last digest text, which nothing reads, stays outside.
  unsigned long hdr = addr_of(mod_header);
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
  r.start = low_ptr(m.start);
  r.end = r.start + m.size;
  r.cmdline = low_ptr(m.name);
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
  _move_module(index, dest, low_ptr(m.start), m.size);
  m.start = (unsigned long long)addr_of(dest);
}

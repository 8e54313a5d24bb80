// The module table that the image builder wrote behind the loader: checked
// and converted to absolute addresses at start-up, before anything uses it.

#include <stdio.h>
#include <string.h>

#include "align.h"
#include "boot_modules.h"
#include "phys_mem.h"
#include "support.h"

#include "image_syms.h"

// Filled in by the image builder after linking, so it must occupy bytes in
// the file: a named section keeps the all-zero object out of .bss.
Image_info image_info __attribute__((section(".image_info")));

Mod_header *mod_header;
Mod_info *module_infos;
unsigned long long modinfo_max_payload_addr;

namespace {

// Sums of table fields in 64 bits, so that no check can be fooled by a wrap.
typedef unsigned long long Addr;

// A stretch of the image, [begin, end).
struct Span
{
  Addr begin, end;

  bool holds(Addr a, Addr size) const
  { return a >= begin && a <= end && size <= end - a; }
};

// The addresses recorded by the image build are those of the link address;
// the loader may run elsewhere.
void rebase_image_info(Image_info *info, char const *first_byte)
{
  unsigned long long offset
    = (unsigned long long)(long long)(long)phys_addr(first_byte)
      - info->start_of_binary;
  info->start_of_binary = phys_addr(first_byte);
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
  if (info->version != Image_info_version_current)
    panic("Image_info version %u: this loader reads version %u only",
          info->version, (unsigned)Image_info_version_current);
}

Span module_data(char const *start, char const *end)
{
  Span d = { phys_addr(start), phys_addr(end) };
  if (d.end < d.begin)
    panic("Image end 0x%llx (the entry code's end word) lies below the "
          "module data at 0x%llx", d.end, d.begin);
  return d;
}

Mod_header *locate_header(Image_info const *info, char const *first_byte,
                          Span const &data)
{
  Addr hdr = phys_addr(first_byte) + (unsigned long)info->module_header;
  if (!data.holds(hdr, sizeof(Mod_header)))
    panic("Image_info module_header 0x%llx: header at 0x%llx outside the "
          "module data [0x%llx, 0x%llx)", info->module_header, hdr,
          data.begin, data.end);
  if (hdr & 7)
    panic("Image_info module_header 0x%llx: header at 0x%llx not 8-byte "
          "aligned", info->module_header, hdr);
  return phys_ptr<Mod_header>(static_cast<unsigned long>(hdr),
                              sizeof(Mod_header));
}

Mod_info *mod_info_mods(Mod_header const *hdr)
{
  if (hdr->flags & Mod_header_flag_direct_addressing)
    return phys_ptr<Mod_info>(static_cast<unsigned long>(hdr->mods));
  return phys_ptr<Mod_info>(phys_addr(hdr)
                            + static_cast<unsigned long>(hdr->mods));
}

// The records lie behind the header, so that the block reserve() protects
// holds them.
Mod_info *locate_records(Span const &data)
{
  unsigned n = mod_header->num_mods;
  if (n > Boot_modules::Max_modules)
    panic("Mod_header num_mods %u: more than %u modules", n,
          (unsigned)Boot_modules::Max_modules);

  Mod_info *records = mod_info_mods(mod_header);
  Span behind = { phys_addr(mod_header + 1), data.end };
  if (!behind.holds(phys_addr(records), (Addr)n * sizeof(Mod_info)))
    panic("Mod_header mods 0x%llx: %u records at 0x%lx outside "
          "[0x%llx, 0x%llx), behind the header", mod_header->mods, n,
          phys_addr(records), behind.begin, behind.end);
  if (phys_addr(records) & 7)
    panic("Mod_header mods 0x%llx: records at 0x%lx not 8-byte aligned",
          mod_header->mods, phys_addr(records));
  return records;
}

void mod_translate_addresses_to_absolute()
{
  if (!(mod_header->flags & Mod_header_flag_direct_addressing))
    {
      unsigned long hdr = phys_addr(mod_header);
      mod_header->mbi_cmdline
        = (unsigned long)(hdr + (unsigned long)mod_header->mbi_cmdline);
      mod_header->mods = (unsigned long)(hdr + (unsigned long)mod_header->mods);
      mod_header->flags |= Mod_header_flag_direct_addressing;
    }

  for (Mod_info *m = module_infos; m != mod_end_iter(); ++m)
    {
      if ((unsigned)m->flags & Mod_info_flag_direct_addressing)
        continue;
      unsigned long long self = phys_addr(m);
      m->start += self;
      m->name += self;
      m->cmdline += self;
      m->md5sum_compr += self;
      m->md5sum_uncompr += self;
      m->flags |= Mod_info_flag_direct_addressing;
    }
}

// The table field that a check is about, for its message: a field of the
// header (record -1) or of record `record`, whose name is shown once it has
// passed its own check.
struct Field
{
  int record;
  char const *name;
  char const *field;

  void say() const
  {
    if (record < 0)
      printf("Mod_header %s: ", field);
    else if (name)
      printf("Module %d '%s' %s: ", record, name, field);
    else
      printf("Module %d %s: ", record, field);
  }
};

Addr later(Addr a, Addr b) { return a > b ? a : b; }

// The strings follow the record array and end, with their NUL, inside the
// image. An absolute 0 stands for no string. Returns the address behind the
// NUL (0 for no string).
Addr check_string(Addr v, Span const &strings, Field const &f)
{
  if (!v)
    return 0;
  if (v < strings.begin || v >= strings.end)
    {
      f.say();
      panic("string at 0x%llx outside [0x%llx, 0x%llx), behind the records",
            v, strings.begin, strings.end);
    }
  void const *nul = memchr(table_ptr(v, strings.end - v), 0, strings.end - v);
  if (!nul)
    {
      f.say();
      panic("string at 0x%llx has no NUL before the image end 0x%llx", v,
            strings.end);
    }
  return phys_addr(nul) + 1;
}

Addr check_strings(int i, Mod_info const &m, Span const &strings)
{
  Addr end = check_string(m.name, strings, { i, 0, "name" });
  char const *name = table_ptr(m.name);
  end = later(end, check_string(m.cmdline, strings, { i, name, "cmdline" }));
  end = later(end, check_string(m.md5sum_compr, strings,
                                { i, name, "md5sum_compr" }));
  return later(end, check_string(m.md5sum_uncompr, strings,
                                 { i, name, "md5sum_uncompr" }));
}

// Whole pages of the module data outside the table: module relocation
// copies page by page and must not meet another module or the table in
// the last page it fills.
void check_data(int i, Mod_info const &m, Span const &data,
                Span const &table)
{
  Field start = { i, table_ptr(m.name), "start" };
  check_module_not_empty(i, m);
  if (!data.holds(m.start, m.size))
    {
      start.say();
      panic("data [0x%llx, 0x%llx) outside the module data [0x%llx, 0x%llx)",
            m.start, m.start + m.size, data.begin, data.end);
    }
  if (m.start & (Page_size - 1))
    {
      start.say();
      panic("data at 0x%llx not 4 KiB aligned", m.start);
    }
  if (m.start < table.end && table.begin < m.start + m.size)
    {
      start.say();
      panic("data [0x%llx, 0x%llx) overlaps the module table [0x%llx, 0x%llx)",
            m.start, m.start + m.size, table.begin, table.end);
    }
}

// The highest string ends the block that reserve() protects (the records'
// end when there are no strings).
void check_table(Span const &data)
{
  Span strings = { phys_addr(mod_end_iter()), data.end };
  // Of a direct header, as of a translated one, the low 32 bits count.
  Addr end = later(strings.begin,
                   check_string(mod_header->mbi_cmdline & 0xffffffffULL,
                                strings, { -1, 0, "mbi_cmdline" }));
  int i = 0;
  for (Mod_info *m = module_infos; m != mod_end_iter(); ++m, ++i)
    end = later(end, check_strings(i, *m, strings));
  modinfo_max_payload_addr = end;

  Span table = { phys_addr(mod_header), end };
  i = 0;
  for (Mod_info *m = module_infos; m != mod_end_iter(); ++m, ++i)
    check_data(i, *m, data, table);
}

} // namespace

void init_modules_infos(Image_info *info, char const *first_byte,
                        char const *data_start, char const *data_end)
{
  rebase_image_info(info, first_byte);
  check_post_processed(info);

  Span data = module_data(data_start, data_end);
  mod_header = locate_header(info, first_byte, data);
  module_infos = locate_records(data);

  mod_translate_addresses_to_absolute();
  check_table(data);
}

void init_modules_infos()
{
  init_modules_infos(&image_info, loader_image_start(),
                     loader_module_data_start(), loader_module_data_end());
}

char const *mod_info_mbi_cmdline(Mod_header const *hdr)
{
  if (hdr->flags & Mod_header_flag_direct_addressing)
    return table_ptr(hdr->mbi_cmdline);
  return reinterpret_cast<char const *>(hdr)
         + static_cast<unsigned long>(hdr->mbi_cmdline);
}

Mod_info *mod_end_iter()
{
  return module_infos + mod_header->num_mods;
}

void check_module_not_empty(unsigned index, Mod_info const &m)
{
  if (!m.size)
    {
      char const *name = table_ptr(m.name);
      panic("Module %u '%s' empty, modules must not have zero size.", index,
            name ? name : "");
    }
}

// The checks of a boot image in memory, first problem first.

#include "boot_image_check.h"

#include <string.h>

#include "align.h"
#include "boot_modules.h"
#include "md5_digest.h"
#include "mod_info.h"
#include "zimage_header.h"

namespace {

typedef unsigned long long Addr;

class Image
{
public:
  Image(unsigned char const *b, unsigned long size, unsigned long link,
        Boot_image_report &report)
  : _b(b), _size(size), _link(link), _report(report)
  {}

  bool check();

private:
  bool problem(char const *fmt, ...) __attribute__((format(printf, 2, 3)))
  {
    va_list a;
    va_start(a, fmt);
    _report.problem(fmt, a);
    va_end(a);
    return false;
  }

  unsigned long word(unsigned long off) const
  {
    unsigned char const *p = _b + off;
    return p[0] | p[1] << 8 | p[2] << 16 | (unsigned long)p[3] << 24;
  }

  // [addr, addr + len) by its link address lies in [from, end of image).
  bool holds(Addr addr, Addr len, Addr from) const
  {
    Addr end = Addr(_link) + _size;
    return addr >= from && addr <= end && len <= end - addr;
  }

  template<typename T>
  void read(Addr addr, T *to) const
  { memcpy(to, _b + (addr - _link), sizeof(T)); }

  bool find_info(Image_info *info);
  bool check_header(Image_info const &info, Mod_header *hdr, Addr *at);
  bool check_module(unsigned i, Addr rec, Addr strings_from,
                    Addr module_data);
  // A NUL-terminated string at addr behind strings_from; null if none.
  char const *string_at(Addr addr, Addr strings_from) const;

  unsigned char const *_b;
  unsigned long _size;
  unsigned long _link;
  Boot_image_report &_report;
};

bool Image::find_info(Image_info *info)
{
  static char const magic[] = IMAGE_INFO_MAGIC;
  static_assert(sizeof(magic) == sizeof(info->magic), "magic with its NUL");
  for (unsigned long off = 0; off + sizeof(Image_info) <= _size; off += 4)
    {
      if (memcmp(_b + off, magic, sizeof(magic)))
        continue;
      memcpy(info, _b + off, sizeof(*info));
      Addr hdr = (unsigned long)info->module_header;
      if (hdr && hdr < _size)
        return true;
    }
  return problem("no Image_info (not a boot image of kelvarine-mkimage?)");
}

bool Image::check_header(Image_info const &info, Mod_header *hdr, Addr *at)
{
  if (info.version != Image_info_version_current)
    return problem("Image_info version %u, not %u", info.version,
                   (unsigned)Image_info_version_current);
  if (info.start_of_binary != _link)
    return problem("Image_info start 0x%llx, not 0x%lx", info.start_of_binary,
                   _link);
  Addr data = (unsigned long)info.module_data_start;
  if (data % Page_size || !holds(data, 0, _link))
    return problem("module data at 0x%llx is no page of the image", data);
  *at = _link + (unsigned long)info.module_header;
  if (!holds(*at, sizeof(Mod_header), data) || (*at & 7))
    return problem("module header at 0x%llx outside the module data or "
                   "not 8-byte aligned", *at);
  read(*at, hdr);
  if (memcmp(hdr->magic, MOD_HEADER_MAGIC, sizeof(hdr->magic)))
    return problem("the module header's magic is wrong");
  if (hdr->num_mods > Boot_modules::Max_modules)
    return problem("%u modules, more than %u", hdr->num_mods,
                   (unsigned)Boot_modules::Max_modules);
  return true;
}

char const *Image::string_at(Addr addr, Addr strings_from) const
{
  if (!holds(addr, 1, strings_from))
    return 0;
  char const *s = reinterpret_cast<char const *>(_b + (addr - _link));
  Addr left = Addr(_link) + _size - addr;
  return memchr(s, 0, left) ? s : 0;
}

bool Image::check_module(unsigned i, Addr rec, Addr strings_from,
                         Addr module_data)
{
  Mod_info m;
  read(rec, &m);
  if (memcmp(m.magic, MOD_INFO_MAGIC, sizeof(m.magic)))
    return problem("module %u: the record's magic is wrong", i);
  // Relative fields count from the record itself.
  Addr base = m.flags & Mod_info_flag_direct_addressing ? 0 : rec;
  Addr start = (unsigned long)(base + m.start);
  char const *name = m.name ? string_at((unsigned long)(base + m.name),
                                        strings_from) : "";
  if (!name)
    return problem("module %u: its name lies outside the image", i);
  if (m.cmdline && !string_at((unsigned long)(base + m.cmdline), strings_from))
    return problem("module %u '%.40s': its command line lies outside the "
                   "image", i, name);
  if (!m.size)
    return problem("module %u '%.40s': size 0", i, name);
  if (start % Page_size || !holds(start, m.size, module_data))
    return problem("module %u '%.40s': its %u bytes at 0x%llx lie outside "
                   "the module data or off a page start", i, name, m.size,
                   start);
  if (!m.md5sum_compr)
    return true;
  char const *stored = string_at((unsigned long)(base + m.md5sum_compr),
                                 strings_from);
  unsigned char d[Md5_size];
  char text[Md5_text_size + 1];
  md5(_b + (start - _link), m.size, d);
  md5_text(d, text);
  if (!stored || strcmp(stored, text))
    return problem("module %u '%.40s': its bytes do not give the stored "
                   "digest", i, name);
  return true;
}

bool Image::check()
{
  if (_size < Zimage_header_size)
    return problem("%lu bytes, shorter than the entry header", _size);
  if (word(Zimage_magic_offset) != Zimage_magic)
    return problem("no zImage entry header");
  if (word(Zimage_start_offset) != _link)
    return problem("linked at 0x%lx, not 0x%lx", word(Zimage_start_offset),
                   _link);
  if (Addr(word(Zimage_end_offset)) != Addr(_link) + _size)
    return problem("the entry header's image end 0x%lx is not its start and "
                   "size, 0x%llx", word(Zimage_end_offset),
                   Addr(_link) + _size);

  Image_info info = {};
  Mod_header hdr = {};
  Addr at = 0;
  if (!find_info(&info) || !check_header(info, &hdr, &at))
    return false;

  Addr recs = hdr.flags & Mod_header_flag_direct_addressing
              ? (unsigned long)hdr.mods
              : (unsigned long)(at + hdr.mods);
  Addr behind = at + sizeof(Mod_header);
  if (!holds(recs, Addr(hdr.num_mods) * sizeof(Mod_info), behind) || (recs & 7))
    return problem("the %u module records at 0x%llx lie outside the image "
                   "or are not 8-byte aligned", hdr.num_mods, recs);
  Addr strings = recs + Addr(hdr.num_mods) * sizeof(Mod_info);
  for (unsigned i = 0; i < hdr.num_mods; ++i)
    if (!check_module(i, recs + i * sizeof(Mod_info), strings,
                      (unsigned long)info.module_data_start))
      return false;
  return true;
}

} // namespace

bool check_boot_image(unsigned char const *img, unsigned long size,
                      unsigned long link, Boot_image_report &report)
{
  return Image(img, size, link, report).check();
}

#include "image_contents.h"

#include <algorithm>
#include <cstring>

#include "error.h"
#include "printable.h"
#include "zimage_header.h"

namespace {

// Copies the record out, so a misaligned address does no harm. The caller must have checked that
// the whole record lies inside the image.
template<typename T>
T record_at(Image_contents const &img, Bytes const &data, std::uint64_t addr)
{
  T rec;
  std::memcpy(&rec, &data[img.offset(addr)], sizeof(rec));
  return rec;
}

} // namespace

std::uint64_t find_image_info(Bytes const &data, std::string const &file)
{
  static char const magic[] = IMAGE_INFO_MAGIC;
  static_assert(sizeof(magic) == sizeof(Image_info::magic), "magic with its NUL");
  auto from = data.begin();
  for (;;)
    {
      auto at = std::search(from, data.end(), magic, magic + sizeof(magic));
      // A failed search returns data.end(), a distance of 0, so this one test covers both no match
      // and a match too close to the end to hold a record.
      if (static_cast<std::uint64_t>(data.end() - at) < sizeof(Image_info))
        throw file_error(file, "no Image_info in the image (not a boot image "
                               "made by kelvarine-mkimage?)");
      std::uint64_t off = static_cast<std::uint64_t>(at - data.begin());
      Image_info info;
      std::memcpy(&info, &data[off], sizeof(info));
      std::uint64_t header = info.module_header & 0xffffffffu;
      // The magic may also occur as plain text or in a record not filled in; a zero or
      // out-of-range header offset rules such a match out and the search continues.
      if (header != 0 && header < data.size())
        return off;
      from = at + 1;
    }
}

namespace {

// A NUL-terminated string at addr, or "" and a problem.
std::string string_at(Image_contents &img, Bytes const &data, std::uint32_t addr,
                      std::string const &what)
{
  if (!img.contains(addr, 1))
    {
      img.problems.push_back(what + " at " + hex(addr) + " lies outside the image");
      return "";
    }
  // The search for the NUL stops at the end of the data, so an unterminated string cannot run past
  // the buffer.
  auto b = data.begin() + static_cast<std::ptrdiff_t>(img.offset(addr));
  auto nul = std::find(b, data.end(), '\0');
  if (nul == data.end())
    {
      img.problems.push_back(what + " at " + hex(addr)
                             + " has no end inside the image");
      return "";
    }
  return std::string(b, nul);
}

// A header field: low 32 bits as the address in direct mode, else added to
// the header's own address (32-bit, as the loader does).
std::uint32_t header_field(Image_contents const &img, std::uint64_t v)
{
  std::uint32_t low = static_cast<std::uint32_t>(v);
  if (img.header_raw.flags & Mod_header_flag_direct_addressing)
    return low;
  // The 32-bit sum wraps on purpose: header 0x1002000 plus 0xfffff000 gives 0x1001000, a target
  // below the header.
  return img.header + low;
}

// Needs the whole record table to be inside the image. Strings are bounds-checked here, but the
// data address is only resolved; whoever uses it must check it.
Image_module read_module(Image_contents &img, Bytes const &data, unsigned i)
{
  Image_module m;
  m.index = i;
  m.record = img.records + std::uint64_t(i) * sizeof(Mod_info);
  m.raw = record_at<Mod_info>(img, data, m.record);
  bool direct = m.raw.flags & Mod_info_flag_direct_addressing;
  // The record's own flag decides, so direct and relative records can be mixed in one table. The
  // cast keeps the low 32 bits in both modes.
  auto resolve = [&](std::uint64_t v) {
    return static_cast<std::uint32_t>(direct ? v : m.record + v);
  };
  m.start = resolve(m.raw.start);
  std::string what = "module " + std::to_string(i) + ": its ";
  std::uint64_t const fields[] = { m.raw.name, m.raw.cmdline, m.raw.md5sum_compr,
                                   m.raw.md5sum_uncompr };
  char const *const names[] = { "name", "command line", "digest", "second digest" };
  std::string *texts[] = { &m.name, &m.cmdline, &m.md5_compr, &m.md5_uncompr };
  // The three arrays and string_addrs run in the same order, so index k means the same string in
  // all of them.
  for (unsigned k = 0; k < 4; ++k)
    {
      m.string_addrs[k] = resolve(fields[k]);
      *texts[k] = string_at(img, data, m.string_addrs[k], what + names[k]);
    }
  return m;
}

} // namespace

std::uint32_t word_at(Bytes const &data, std::uint64_t off)
{
  std::uint32_t v;
  std::memcpy(&v, &data[off], sizeof(v));
  return v;
}

void check_boot_image_header(Bytes const &data, std::string const &file)
{
  if (data.size() >= Zimage_header_size
      && word_at(data, Zimage_magic_offset) == Zimage_magic)
    return;
  static std::uint8_t const elf[] = { 0x7f, 'E', 'L', 'F' };
  bool is_elf = data.size() >= 4 && std::memcmp(data.data(), elf, 4) == 0;
  throw file_error(file, std::string("not a boot image (no zImage entry header)")
                   + (is_elf ? "; an ELF file, which kelvarine-mkimage makes "
                               "into one: kelvarine-mkimage -o IMAGE "
                               "--module kernel=FILE ..." : ""));
}

Image_contents read_image_contents(Bytes const &data, std::string const &file)
{
  check_boot_image_header(data, file);

  Image_contents img;
  img.start = word_at(data, Zimage_start_offset);
  img.size = data.size();
  if (img.end() > 0x100000000ull)
    throw file_error(file, "an image of " + std::to_string(img.size)
                           + " bytes from " + hex(img.start)
                           + " does not fit below 4 GiB");
  img.info_offset = find_image_info(data, file);
  std::memcpy(&img.info, &data[img.info_offset], sizeof(img.info));

  std::uint64_t header = img.start + (img.info.module_header & 0xffffffffu);
  if (!img.contains(header, sizeof(Mod_header)))
    throw file_error(file, "the module header at " + hex(header)
                           + " lies outside the image");
  img.header = static_cast<std::uint32_t>(header);
  img.header_raw = record_at<Mod_header>(img, data, img.header);
  if (img.header & 7)
    img.problems.push_back("the module header at " + hex(img.header)
                           + " is not 8-byte aligned");

  img.records = header_field(img, img.header_raw.mods);
  std::uint64_t table = std::uint64_t(img.header_raw.num_mods) * sizeof(Mod_info);
  if (!img.contains(img.records, table))
    throw file_error(file, "the table of " + std::to_string(img.header_raw.num_mods)
                           + " module records at " + hex(img.records)
                           + " does not lie inside the image");
  if (img.records & 7)
    img.problems.push_back("the module records at " + hex(img.records)
                           + " are not 8-byte aligned");

  img.cmdline_addr = header_field(img, img.header_raw.mbi_cmdline);
  img.cmdline = string_at(img, data, img.cmdline_addr, "the loader's command line");
  for (unsigned i = 0; i < img.header_raw.num_mods; ++i)
    img.modules.push_back(read_module(img, data, i));
  return img;
}

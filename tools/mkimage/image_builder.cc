/*
 * Assembles a boot image in memory from the linked loader and the module data. The work has two
 * passes: plan() fixes the offset of each block and string before any buffer exists, then the
 * write functions fill a zeroed buffer at those offsets. Layout and String_packer carry the result
 * of the first pass to the second, so both must start from the same sizes. Positions are kept as
 * image offsets; field() turns them into link addresses or record-relative values while the header
 * and module records are filled.
 */
#include "image_builder.h"

#include <cstring>

#include "error.h"
#include "mod_info.h"
#include "zimage_header.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "records are written in host byte order and must be little-endian");

namespace {

constexpr std::uint64_t Page = 0x1000;

// Rounds up to the next page boundary and keeps a value already on one: 0x1001 gives 0x2000,
// 0x1000 stays 0x1000.
std::uint64_t page_align(std::uint64_t v) { return (v + Page - 1) & ~(Page - 1); }

void put32(Bytes &img, std::uint64_t off, std::uint32_t v)
{ std::memcpy(&img[off], &v, sizeof(v)); }

template<typename T>
void put_record(Bytes &img, std::uint64_t off, T const &rec)
{ std::memcpy(&img[off], &rec, sizeof(rec)); }

// Offsets within the image, from its first byte.
struct Module_strings { std::uint64_t name, cmdline, md5_compr, md5_uncompr; };

struct Layout
{
  std::uint64_t area;           // module data area
  std::uint64_t header;
  std::uint64_t records;
  std::uint64_t cmdline;
  std::vector<Module_strings> strings;
  std::vector<std::uint64_t> data;
  std::uint64_t size;           // whole image, page-aligned
};

// Hands out the final image offset of a string while collecting its bytes, so records can refer to
// strings before the buffer exists. This holds only if text() is later copied to exactly the
// offset given to the constructor. Equal strings are stored again, not shared.
class String_packer
{
public:
  String_packer(std::uint64_t at) : _at(at) {}
  std::uint64_t add(std::string const &s)
  {
    std::uint64_t off = _at;
    _text += s;
    _text += '\0';
    _at += s.size() + 1;
    return off;
  }
  std::uint64_t end() const { return _at; }
  std::string const &text() const { return _text; }
private:
  std::uint64_t _at;
  std::string _text;
};

// Expects strings to be positioned right behind the record table, with nothing added yet. The
// strings go in first because the first data page begins behind their end.
Layout plan(Loader_elf const &loader, Options const &opts,
            std::vector<Module_input> const &mods, String_packer &strings)
{
  Layout l;
  l.area = loader.image.size();
  l.header = l.area + Mod_header_area_offset;
  l.records = l.header + sizeof(Mod_header);
  l.cmdline = strings.add(opts.cmdline);
  for (Module_input const &m : mods)
    {
      Module_strings s;
      s.name = strings.add(m.spec.name);
      s.cmdline = strings.add(module_cmdline(m.spec));
      s.md5_compr = strings.add(m.md5);
      s.md5_uncompr = strings.add(m.md5);
      l.strings.push_back(s);
    }

  l.data.resize(mods.size());
  std::uint64_t at = page_align(strings.end());
  for (std::size_t k = 0; k < mods.size(); ++k)
    {
      // With reverse_data and three modules, k = 0 picks module 2, which gets the lowest address.
      // Records and l.data keep the module order; just the data blocks swap places.
      std::size_t i = opts.reverse_data ? mods.size() - 1 - k : k;
      l.data[i] = at;
      // Data of 0x1200 bytes at 0x5000 puts the next module at 0x7000. An empty module takes no
      // space, so the next one gets the same offset.
      at = page_align(at + mods[i].data.size());
    }
  l.size = at;
  return l;
}

bool record_direct(Addressing a, std::size_t index)
{
  switch (a)
    {
    case Addressing::Relative: return false;
    case Addressing::Direct: return true;
    // Odd records are direct and even ones relative, so one image exercises both modes.
    case Addressing::Mixed: return index & 1;
    }
  return false;
}

// A field as stored: the link address in direct mode, otherwise the offset
// from base (two's complement when the target lies below base).
std::uint64_t field(bool direct, std::uint32_t start, std::uint64_t base,
                    std::uint64_t target_addr)
{
  // With start 0x1000000, base 0x2000 and a target at 0x1001000, the relative value is -0x1000,
  // stored as 0xfffffffffffff000. Adding the base address back wraps to the target.
  return direct ? target_addr : target_addr - (start + base);
}

// The text is copied without a NUL; the zero fill behind it ends it. It has to stay shorter than
// Mod_header_area_offset, where the header begins.
void write_attribute_block(Bytes &img, Layout const &l, std::size_t nmods)
{
  std::string attrs = "format=" + std::to_string(Image_info_version_current)
                      + "\nbuilder=kelvarine-mkimage\nmodules="
                      + std::to_string(nmods) + "\n";
  std::memcpy(&img[l.area], attrs.data(), attrs.size());
}

void write_header(Bytes &img, Layout const &l, Loader_elf const &loader,
                  Options const &opts, std::size_t nmods)
{
  // Mixed addressing makes the header direct; the alternation applies to the module records alone.
  bool direct = opts.addressing != Addressing::Relative;
  Mod_header h{};
  std::memcpy(h.magic, MOD_HEADER_MAGIC, sizeof(h.magic));
  h.num_mods = static_cast<unsigned>(nmods);
  h.flags = direct ? Mod_header_flag_direct_addressing
                   : Mod_header_flag_relative_addressing;
  h.mbi_cmdline = field(direct, loader.start, l.header, loader.start + l.cmdline);
  h.mods = field(direct, loader.start, l.header, loader.start + l.records);
  put_record(img, l.header, h);
}

void write_records(Bytes &img, Layout const &l, Loader_elf const &loader,
                   Options const &opts, std::vector<Module_input> const &mods)
{
  std::uint32_t s = loader.start;
  for (std::size_t i = 0; i < mods.size(); ++i)
    {
      std::uint64_t rec = l.records + i * sizeof(Mod_info);
      bool direct = record_direct(opts.addressing, i);
      // A placement changes just the address stored in the record. The data itself is still copied
      // to l.data[i].
      auto place = opts.placements.find(static_cast<unsigned>(i));
      std::uint64_t start = place != opts.placements.end() ? place->second
                                                           : s + l.data[i];
      Mod_info m{};
      std::memcpy(m.magic, MOD_INFO_MAGIC, sizeof(m.magic));
      m.flags = mods[i].spec.type | (direct ? Mod_info_flag_direct_addressing
                                            : Mod_info_flag_relative_addressing);
      // Relative fields count from this record, not from the module header, so the same target
      // gives a different value in each record.
      m.start = field(direct, s, rec, start);
      m.size = static_cast<unsigned>(mods[i].data.size());
      m.size_uncompressed = m.size;
      m.name = field(direct, s, rec, s + l.strings[i].name);
      m.cmdline = field(direct, s, rec, s + l.strings[i].cmdline);
      m.md5sum_compr = field(direct, s, rec, s + l.strings[i].md5_compr);
      m.md5sum_uncompr = field(direct, s, rec, s + l.strings[i].md5_uncompr);
      m.attrs = 0;
      put_record(img, rec, m);
    }
}

void write_image_info(Bytes &img, Layout const &l, Loader_elf const &loader)
{
  Image_info ii{};
  std::memcpy(ii.magic, IMAGE_INFO_MAGIC, sizeof(ii.magic));
  ii.crc32 = 0;
  ii.version = Image_info_version_current;
  ii.flags = Image_info_flag_arch_current;
  ii.start_of_binary = loader.start;
  ii.end_of_binary = loader.end;
  ii.module_data_start = loader.module_data_start;
  ii.bin_addr_end_bin = loader.crt_end_bin;
  // Stored as an offset from the image's first byte, whatever the addressing mode; a reader adds
  // the start address.
  ii.module_header = l.header;
  ii.attrs = l.area;
  put_record(img, loader.image_info - loader.start, ii);
}

// The entry code and zImage-aware boot stages learn the image's extent from
// these two words.
void write_end_words(Bytes &img, Loader_elf const &loader, std::uint32_t end)
{
  put32(img, Zimage_end_offset, end);
  // The end is kept as two words with the upper one first, and the upper one is 0 because the
  // image lies below 4 GiB.
  put32(img, loader.crt_end_bin - loader.start, 0);
  put32(img, loader.crt_end_bin - loader.start + 4, end);
}

} // namespace

Built_image build_image(Loader_elf const &loader, Options const &opts,
                        std::vector<Module_input> const &mods)
{
  // This sum must match l.records plus the table size as plan() computes it, or the string offsets
  // in the records miss the text copied below.
  String_packer strings(loader.image.size() + Mod_header_area_offset
                        + sizeof(Mod_header) + mods.size() * sizeof(Mod_info));
  Layout l = plan(loader, opts, mods, strings);
  // Checked in 64 bits before the buffer is allocated. It also ensures that module sizes fit the
  // 32-bit size fields.
  if (loader.start + l.size > 0x100000000ull)
    throw Mkimage_error("image of " + std::to_string(l.size)
                        + " bytes does not fit below 4 GiB");

  Built_image out;
  out.start = loader.start;
  out.bytes = loader.image;
  // Zero fill supplies the padding between blocks and up to the last page end, so no gap holds
  // stray bytes.
  out.bytes.resize(l.size, 0);

  write_attribute_block(out.bytes, l, mods.size());
  write_header(out.bytes, l, loader, opts, mods.size());
  write_records(out.bytes, l, loader, opts, mods);
  std::memcpy(&out.bytes[l.records + mods.size() * sizeof(Mod_info)],
              strings.text().data(), strings.text().size());
  for (std::size_t i = 0; i < mods.size(); ++i)
    {
      std::memcpy(&out.bytes[l.data[i]], mods[i].data.data(), mods[i].data.size());
      out.modules.push_back({l.data[i], static_cast<std::uint32_t>(mods[i].data.size())});
    }
  write_image_info(out.bytes, l, loader);
  write_end_words(out.bytes, loader, static_cast<std::uint32_t>(loader.start + l.size));
  return out;
}

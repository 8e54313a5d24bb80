#include "image_checks.h"

#include <algorithm>
#include <cstring>

#include "digest.h"
#include "module_rules.h"
#include "module_types.h"
#include "printable.h"
#include "zimage_header.h"

namespace {

constexpr std::uint64_t Page = 0x1000;

std::string module_text(Image_module const &m)
{ return "module " + std::to_string(m.index) + " " + quoted(m.name); }

class Checker
{
public:
  Checker(Image_contents const &img, Bytes const &data, Image_findings &f)
  : _img(img), _data(data), _f(f)
  {}

  void problem(std::string const &s) { _f.problems.push_back(s); }

  // The two words that tell boot stages and the entry code where the image
  // ends, and the addresses Image_info records.
  void check_loader_part()
  {
    Image_info const &ii = _img.info;
    // Kept in 64 bits, so that the comparisons with stored words do not truncate the real end.
    std::uint64_t end = _img.end();
    if (word_at(_data, Zimage_end_offset) != end)
      problem("the entry header's image end is " + hex(word_at(_data, Zimage_end_offset))
              + "; the image ends at " + hex(end));
    if (ii.version != Image_info_version_current)
      problem("Image_info.version is " + std::to_string(ii.version)
              + "; the format version is " + std::to_string(Image_info_version_current));
    if (ii.flags != Image_info_flag_arch_current)
      problem("Image_info.flags is " + hex(ii.flags) + ", not 32-bit ARM");
    if (ii.start_of_binary != _img.start)
      problem("Image_info.start_of_binary is " + hex(ii.start_of_binary)
              + "; the image starts at " + hex(_img.start));
    if (ii.end_of_binary == 0 || ii.module_data_start == 0)
      problem("Image_info.end_of_binary or module_data_start is 0: the loader "
              "stops at once");
    if (ii.end_of_binary > ii.module_data_start)
      problem("Image_info.end_of_binary " + hex(ii.end_of_binary)
              + " lies behind module_data_start " + hex(ii.module_data_start));
    // A length of 0 also admits the address just past the last byte, so this tests the position
    // and not whether the area holds anything.
    if (ii.module_data_start % Page || !_img.contains(ii.module_data_start, 0))
      problem("Image_info.module_data_start " + hex(ii.module_data_start)
              + " is no page of the image");
    if (_img.header < ii.module_data_start)
      problem("the module header at " + hex(_img.header)
              + " lies before the module data area");
    // An address of 0 means there is no stored end to compare, and the test is skipped.
    if (ii.bin_addr_end_bin != 0)
      {
        // Both words must be inside before word_at reads them, as it does no bounds check of its
        // own.
        if (!_img.contains(ii.bin_addr_end_bin, 8))
          problem("Image_info.bin_addr_end_bin " + hex(ii.bin_addr_end_bin)
                  + " lies outside the image");
        else
          {
            // Upper word first, as the entry code keeps it.
            std::uint64_t at = _img.offset(ii.bin_addr_end_bin);
            if (word_at(_data, at) != 0 || word_at(_data, at + 4) != end)
              problem("the stored image end at " + hex(ii.bin_addr_end_bin)
                      + " does not say " + hex(end));
          }
      }
    if (std::memcmp(_img.header_raw.magic, MOD_HEADER_MAGIC, sizeof(_img.header_raw.magic)))
      problem("the module header's magic is wrong");
  }

  // Every string lies in the block the loader reserves from the header on.
  void check_strings()
  {
    // Just the lower bound is tested here; the reader has already reported strings that lie beyond
    // the image.
    if (_img.cmdline_addr < _img.header)
      problem("the loader's command line lies before the module header");
    for (Image_module const &m : _img.modules)
      for (std::uint32_t a : m.string_addrs)
        if (a < _img.header)
          problem(module_text(m) + ": a string at " + hex(a)
                  + " lies before the module header");
  }

  void check_module(Image_module const &m)
  {
    std::string const what = module_text(m);
    if (std::memcmp(m.raw.magic, MOD_INFO_MAGIC, sizeof(m.raw.magic)))
      problem(what + ": the record's magic is wrong");
    if (m.type() > Mod_info_flag_mod_roottask)
      problem(what + ": unknown module type " + std::to_string(m.type()));
    if (m.raw.size == 0)
      problem(what + ": size 0");
    if (m.raw.size_uncompressed != m.raw.size)
      problem(what + ": uncompressed size " + std::to_string(m.raw.size_uncompressed)
              + " differs from its size " + std::to_string(m.raw.size));
    if (m.start % Page)
      problem(what + ": its data at " + hex(m.start) + " does not start a page");
    // An address below module_data_start can still be inside the image, in the loader's own bytes,
    // so both tests are needed.
    if (m.start < _img.info.module_data_start || !_img.contains(m.start, m.raw.size))
      {
        problem(what + ": its data at " + hex(m.start) + ", "
                + std::to_string(m.raw.size)
                + " bytes, lies outside the module data area");
        // Hashing would read outside data or cover the wrong bytes, so the digests are left
        // unchecked.
        return;
      }
    std::string digest = md5_text(&_data[_img.offset(m.start)], m.raw.size);
    if (m.md5_compr != digest)
      problem(what + ": stored digest " + quoted(m.md5_compr)
              + ", the data's is " + digest);
    // The data is stored uncompressed, so both digests must match the same bytes.
    if (m.md5_uncompr != digest)
      problem(what + ": stored uncompressed digest " + quoted(m.md5_uncompr)
              + ", the data's is " + digest);
  }

  // The loader moves modules page by page: no two may share one.
  void check_pages()
  {
    std::vector<Image_module const *> placed;
    // Empty modules and those outside the image were reported by check_module; here they would
    // only cause misleading overlaps.
    for (Image_module const &m : _img.modules)
      if (m.raw.size && _img.contains(m.start, m.raw.size))
        placed.push_back(&m);
    // Once sorted by start, neighbours suffice: if a module reaches into any later one, it also
    // reaches into the next. Not every overlapping pair is named, but no overlap goes entirely
    // unreported.
    std::sort(placed.begin(), placed.end(),
              [](Image_module const *a, Image_module const *b)
              { return a->start < b->start; });
    for (std::size_t i = 1; i < placed.size(); ++i)
      {
        Image_module const &a = *placed[i - 1], &b = *placed[i];
        // The end is rounded up to a page: 0x1001 bytes at 0x8000 occupy memory up to 0xa000, so a
        // module at 0x9800 shares a page though no byte overlaps. The sum is 64-bit because
        // rounding may reach 4 GiB.
        std::uint64_t a_end = (std::uint64_t(a.start) + a.raw.size + Page - 1) & ~(Page - 1);
        if (b.start < a_end)
          problem(module_text(a) + " and " + module_text(b) + " share memory");
      }
  }

  // One kernel, listed before sigma0 and the roottask: the loader hands
  // the first base module's command line to the kernel.
  void check_base_modules()
  {
    if (_img.modules.empty() && receives_only(_img.cmdline))
      return;              // a receiver's image: it boots what it is sent
    Image_module const *first[4] = {};
    Image_module const *first_base = nullptr;
    for (Image_module const &m : _img.modules)
      {
        unsigned t = m.type();
        if (t < Mod_info_flag_mod_kernel || t > Mod_info_flag_mod_roottask)
          continue;
        if (!first_base)
          first_base = &m;
        if (first[t])
          problem(module_text(m) + " is a second " + module_type_name(t)
                  + " module (the first is " + module_text(*first[t]) + ")");
        else
          first[t] = &m;
      }
    if (!first[Mod_info_flag_mod_kernel])
      problem("no kernel module");
    else if (first_base != first[Mod_info_flag_mod_kernel])
      problem(module_text(*first_base) + ", a " + module_type_name(first_base->type())
              + " module, comes before the kernel: the kernel would get its "
              "command line");
    for (unsigned t : { unsigned(Mod_info_flag_mod_sigma0),
                        unsigned(Mod_info_flag_mod_roottask) })
      if (!first[t])
        _f.warnings.push_back("no " + module_type_name(t) + " module");
  }

private:
  Image_contents const &_img;
  Bytes const &_data;
  Image_findings &_f;
};

} // namespace

Image_findings check_image(Image_contents const &img, Bytes const &data)
{
  Image_findings f;
  // Must precede the checks, which append to this list; assigning it later would discard their
  // findings.
  f.problems = img.problems;
  Checker c(img, data, f);
  c.check_loader_part();
  c.check_strings();
  for (Image_module const &m : img.modules)
    c.check_module(m);
  c.check_pages();
  c.check_base_modules();
  return f;
}

#include "image_inspection.h"

#include <cstdio>

#include "error.h"
#include "image_checks.h"
#include "loader_stamp.h"
#include "module_types.h"
#include "printable.h"

namespace {

void report(std::string const &file, std::vector<std::string> const &lines,
            char const *kind)
{
  for (std::string const &l : lines)
    std::fprintf(stderr, "kelvarine-mkimage: %s%s: %s\n", kind, file.c_str(), l.c_str());
}

std::string offset_text(Image_contents const &img, Image_module const &m)
{
  // The start address comes from the image's own table, so the module's whole range is tested
  // before the address is turned into an offset.
  return img.contains(m.start, m.raw.size) ? hex(img.offset(m.start)) : "outside";
}

} // namespace

int list_image(std::string const &file)
{
  Bytes data = read_file(file, Max_image_size, "image");
  Image_contents img = read_image_contents(data, file);
  std::printf("%s: image format version %u, 0x%08x-0x%08llx, %llu bytes\n",
              file.c_str(), img.info.version, img.start,
              static_cast<unsigned long long>(img.end() - 1),
              static_cast<unsigned long long>(img.size));
  std::string stamp = image_loader_stamp(img, data);
  std::printf("  loader build: %s\n", stamp.empty() ? "(none found)"
                                                     : printable(stamp).c_str());
  std::printf("  loader command line: %s\n", quoted(img.cmdline).c_str());
  std::printf("  %3s  %-8s  %10s  %10s  %-32s  %s\n", "idx", "type", "offset",
              "size", "md5", "name, command line");
  for (Image_module const &m : img.modules)
    std::printf("  %3u  %-8s  %10s  %10u  %-32s  %s %s\n", m.index,
                module_type_name(m.type()).c_str(), offset_text(img, m).c_str(),
                m.raw.size, printable(m.md5_compr).c_str(), quoted(m.name).c_str(),
                quoted(m.cmdline).c_str());
  report(file, img.problems, "");
  return img.problems.empty() ? 0 : 1;
}

int verify_image(std::string const &file, bool quiet, std::string const &loader)
{
  Bytes data = read_file(file, Max_image_size, "image");
  Image_contents img = read_image_contents(data, file);
  Image_findings f = check_image(img, data);
  report(file, f.warnings, "warning: ");
  warn_other_build(file, image_loader_stamp(img, data), planning_loader(loader));
  report(file, f.problems, "");
  if (!f.problems.empty())
    {
      std::fprintf(stderr, "kelvarine-mkimage: %s: %zu problems\n", file.c_str(),
                   f.problems.size());
      return 1;
    }
  if (!quiet)
    std::printf("%s: %zu modules, every digest matches, the module table is "
                "consistent\n", file.c_str(), img.modules.size());
  return 0;
}

#include "loader_stamp.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "build_stamp.h"
#include "error.h"
#include "tool_paths.h"

namespace {

constexpr char Build_line[] = "  Build: ";

std::string stamp_in(std::uint8_t const *first, std::uint8_t const *last)
{
  std::uint8_t const *mark = std::search(first, last, Build_line,
                                         Build_line + sizeof(Build_line) - 1);
  if (mark == last)
    return {};
  std::uint8_t const *text = mark + sizeof(Build_line) - 1;
  std::uint8_t const *nul = std::find(text, last, 0);
  if (nul == last)
    return {};
  return std::string(text, nul);
}

} // namespace

std::string image_loader_stamp(Image_contents const &img, Bytes const &data)
{
  std::uint64_t end = std::min<std::uint64_t>(img.offset(img.header), data.size());
  return stamp_in(data.data(), data.data() + end);
}

bool read_image_loader_stamp(std::string const &file, std::string *stamp)
{
  Bytes data = read_file(file, Max_image_size, "image");
  check_boot_image_header(data, file);
  try
    {
      *stamp = image_loader_stamp(read_image_contents(data, file), data);
      return true;
    }
  catch (Mkimage_error const &)
    {
      return false;
    }
}

std::string elf_loader_stamp(Loader_elf const &loader)
{
  return stamp_in(loader.image.data(), loader.image.data() + loader.image.size());
}

Planning_loader planning_loader(std::string const &given)
{
  Planning_loader p;
  p.file = given.empty() ? installed_loader() : given;
  if (given.empty() && access(p.file.c_str(), R_OK) != 0)
    {
      p.file.clear();
      p.stamp = KELVARINE_BUILD_STAMP;
      p.stamp.erase(p.stamp.find(", "));
      return p;
    }
  p.elf = read_loader_elf(p.file);
  p.found = true;
  p.stamp = elf_loader_stamp(p.elf);
  return p;
}

bool warn_other_build(std::string const &image, std::string const &image_stamp,
                      Planning_loader const &planning)
{
  // The tool's own stamp names the host's compiler: without a loader ELF
  // the commit and its time alone are compared.
  std::string ours = image_stamp;
  if (!planning.found)
    ours = ours.substr(0, ours.find(", "));
  if (image_stamp.empty() || ours == planning.stamp)
    return false;
  warn(image + ": its loader is build " + image_stamp + "; the tool plans with build " + planning.stamp
       + (planning.file.empty() ? "" : " (" + planning.file + ")")
       + ": a plan shows the tool's loader, not the image's");
  return true;
}

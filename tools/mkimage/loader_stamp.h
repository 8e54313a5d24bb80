#pragma once
// The build stamp of a loader, inside an image or in its linked ELF file:
// the text its banner prints behind "  Build: ", up to its NUL. The plan
// runs the tool's own build of the loader's code; an image whose loader
// comes from another build is planned with the tool's, which the tool
// says.

#include <string>

#include "elf_file.h"
#include "image_contents.h"

// The stamp of the loader in the image's bytes ahead of its module table,
// or empty where none is found (a foreign or damaged image).
std::string image_loader_stamp(Image_contents const &img, Bytes const &data);

// The stamp of the loader in the image file; false where its module table
// cannot be read (the plan's loader code then says why). A file that is no
// boot image is an error naming it.
bool read_image_loader_stamp(std::string const &file, std::string *stamp);

// The stamp of the linked loader, or empty.
std::string elf_loader_stamp(Loader_elf const &loader);

// The loader the tool plans with: the one given (--loader), else the
// installed one if it can be read, else none; `stamp` is its build stamp,
// or without a loader ELF the tool's own commit and time (the planner is
// the tool's build).
struct Planning_loader
{
  bool found = false;
  Loader_elf elf;
  std::string file, stamp;
};
Planning_loader planning_loader(std::string const &given);

// Warns when the image's loader is of another build than the loader the
// tool plans with; true if it is. An image without a stamp (a foreign
// loader) is not warned about.
bool warn_other_build(std::string const &image, std::string const &image_stamp,
                      Planning_loader const &planning);

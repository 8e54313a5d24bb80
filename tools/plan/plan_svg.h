#pragma once
// The final physical memory map as an SVG picture under a title naming the
// board, the image and the loader's options: every RAM block with the
// loader's regions by type (name, range and size each), every module by
// name, the free stretches, the KIP and the kernel options page inside the
// kernel, and, where the loader would stop, its message, the end of the
// board's RAM and the two regions that overlap or the modules that found
// no room, in the warning colour. The scale is logarithmic in each stretch's
// size, so that a page stays as readable as a GiB; stretches without RAM
// between blocks are drawn as breaks.

#include <string>
#include <vector>

struct qz_kernel_info_t;
namespace Qz_kernel_options { struct Options; }

struct Plan_picture
{
  struct Module { unsigned long long begin, end; std::string name; };

  std::string title;     // the board, the image file, the loader's options
  qz_kernel_info_t const *kip = nullptr;
  Qz_kernel_options::Options const *kopts = nullptr;
  std::vector<Module> modules;      // where each module lies at the end
  bool stopped = false;
  std::string console;   // what the loader printed, for the reason it stops
  unsigned long long ram_end = 0;   // of the RAM the firmware reports from 0
  std::string refusal;   // why the image was not planned at all, if it was not
};

// Writes the picture of the present `ram` and `regions` lists; false (with
// errno) if the file cannot be written.
bool write_plan_svg(std::string const &file, Plan_picture const &p);

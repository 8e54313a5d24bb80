#pragma once
// The final physical memory map as an SVG picture: every RAM block with the
// loader's regions by type (name and range each), the free stretches, the
// KIP and the kernel options page inside the kernel, and, where the loader
// would stop, the two regions that overlap or the modules that found no
// room, in the warning colour. The scale is logarithmic in each stretch's
// size, so that a page stays as readable as a GiB; stretches without RAM
// between blocks are drawn as breaks.

#include <string>

struct qz_kernel_info_t;
struct Plan_result;
namespace Qz_kernel_options { struct Options; }

struct Plan_picture
{
  qz_kernel_info_t const *kip;           // null: not found (yet)
  Qz_kernel_options::Options const *kopts;
  Plan_result const *result;             // where and why the loader stops
};

// Writes the picture of the present `ram` and `regions` lists; false (with
// errno) if the file cannot be written.
bool write_plan_svg(std::string const &file, Plan_picture const &p);

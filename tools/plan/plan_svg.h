#pragma once
// The final physical memory map as an SVG picture under a title naming the
// board, the image and the loader's options: every RAM block with the
// loader's regions by type (name, range and size each), every module by
// name, the free stretches, the KIP and the kernel options page inside the
// kernel, and, where the loader would stop, its message, the end of the
// board's RAM and the two regions that overlap or the modules that found
// no room, in the warning colour; for an image the planner refused as too
// large, the refusal and the RAM's end. The scale is logarithmic in each stretch's
// size, so that a page stays as readable as a GiB; stretches without RAM
// between blocks are drawn as breaks.

#include <string>

struct Plan_result;
namespace Qz_kernel_options { struct Options; }

struct Plan_picture
{
  std::string board, image;              // as the plan was asked for
  Qz_kernel_options::Options const *kopts; // null: not found (yet)
  Plan_result const *result;             // the plan's values
};

// Writes the picture of the present `ram` and `regions` lists; false (with
// errno) if the file cannot be written.
bool write_plan_svg(std::string const &file, Plan_picture const &p);

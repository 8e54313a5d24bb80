#pragma once
// --plan: where an image's boot will put everything on a board, computed by
// the loader's own start-up code in kelvarine-plan.

#include <string>

#include "elf_file.h"

struct Plan_request
{
  std::string board;            // machine name or revision code
  std::uint64_t ram = 0;        // the firmware's ARM memory size; 0: the board's
  std::string svg;              // --plan-svg: where to draw the map, or empty
};

// Prints the plan of the image file; loader, if not null, is the loader the
// image was built from (its symbols name the parked CPUs' code). Returns
// the exit status: 0 if the loader would enter the kernel, 1 if it would
// stop (its message is the plan's end).
int plan_image(std::string const &image, Plan_request const &req,
               Loader_elf const *loader);

// Plans the image on board, quietly, and warns if the loader would stop
// there with a region overlap on its own image [first, last] (the loader
// and the module data), naming both regions as the plan has them.
void warn_planned_stop(std::string const &image, std::string const &board,
                       Loader_elf const &loader, std::uint64_t first,
                       std::uint64_t last);

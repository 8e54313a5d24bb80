#include "image_plan.h"

#include <cstdio>

#include "error.h"
#include "file_bytes.h"
#include "image_contents.h"
#include "plan_program.h"

namespace {

// The largest image the planner can hold: the board's memory it maps.
constexpr std::uint64_t Max_planned_image = 0xBD000000u;

// The planner reads the image itself, with the loader's own code: the
// tool's reading of the table would speak before the loader does. With the
// loader ELF its symbols place Image_info and the end word; without it
// Image_info is found by its magic and its records are taken.
std::vector<std::string> plan_args(std::string const &image,
                                   Plan_request const &req,
                                   Loader_elf const *loader)
{
  auto n = [](std::uint64_t v) { return std::to_string(v); };
  std::uint64_t info_offset = loader
    ? loader->image_info - loader->start
    : find_image_info(read_file(image, Max_planned_image, "image"), image);
  std::vector<std::string> args = { "--plan", req.board, n(req.ram), image,
                                    n(info_offset) };
  if (loader)
    {
      args.insert(args.end(), { "--loader", n(loader->end),
                                n(loader->module_data_start),
                                n(loader->crt_end_bin + 4) });
      if (loader->cpu_boot_end > loader->cpu_boot_start)
        args.insert(args.end(), { "--cpu-boot", n(loader->cpu_boot_start),
                                  n(loader->cpu_boot_end) });
    }
  if (!req.svg.empty())
    args.insert(args.end(), { "--svg", req.svg });
  return args;
}

} // namespace

int plan_image(std::string const &image, Plan_request const &req,
               Loader_elf const *loader)
{
  std::vector<std::string> args = plan_args(image, req, loader);
  std::fflush(stdout);
  Program_result r = run_plan_program(args);
  std::fwrite(r.out.data(), 1, r.out.size(), stdout);
  std::fflush(stdout);
  switch (r.status)
    {
    case 0:
      return 0;
    case 1:
      std::fprintf(stderr, "kelvarine-mkimage: %s: the loader would stop "
                           "booting on %s (see the plan's end)\n",
                   image.c_str(), req.board.c_str());
      return 1;
    default:
      throw Mkimage_error("kelvarine-plan --plan failed (status "
                          + std::to_string(r.status) + ")");
    }
}

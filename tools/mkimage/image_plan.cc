#include "image_plan.h"

#include <cstdio>

#include "error.h"
#include "file_bytes.h"
#include "image_contents.h"
#include "plan_program.h"

namespace {

// The largest image the planner can hold below its own code.
constexpr std::uint64_t Max_planned_image = 0xC0000000u;

} // namespace

int plan_image(std::string const &image, Plan_request const &req,
               Loader_elf const *loader)
{
  Image_contents img = read_image_contents(read_file(image, Max_planned_image,
                                                     "image"), image);
  std::vector<std::string> args = { "--plan", req.board,
                                    std::to_string(req.ram), image,
                                    std::to_string(img.info_offset) };
  if (loader && loader->cpu_boot_end > loader->cpu_boot_start)
    {
      args.push_back(std::to_string(loader->cpu_boot_start));
      args.push_back(std::to_string(loader->cpu_boot_end));
    }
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

#include "image_plan.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "error.h"
#include "file_bytes.h"
#include "image_contents.h"
#include "plan_program.h"
#include "../plan/plan_status.h"

namespace {

constexpr char No_room[] = "fatal: could not find free RAM region for modules";

// The loader's console carries terminal codes (its bold prompt); a file or
// a pipe gets the text alone.
std::string without_terminal_codes(std::string const &s)
{
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i)
    {
      if (s[i] != '\x1b' || i + 1 == s.size() || s[i + 1] != '[')
        {
          out += s[i];
          continue;
        }
      i += 2;
      while (i < s.size() && !(s[i] >= 0x40 && s[i] <= 0x7e))
        ++i;
    }
  return out;
}

// The RAM of the board's map ("  RAM: FIRST - LAST: ...") from `from` up,
// and in all, in bytes.
void ram_of_plan(std::string const &plan, std::uint64_t from,
                 std::uint64_t *above, std::uint64_t *total)
{
  *above = *total = 0;
  std::istringstream lines(plan);
  std::string line;
  while (std::getline(lines, line))
    {
      unsigned long long first, last;
      if (std::sscanf(line.c_str(), "  RAM: %llx - %llx:", &first, &last) != 2
          || last < first)
        continue;
      *total += last - first + 1;
      if (last >= from)
        *above += last - std::max<std::uint64_t>(first, from) + 1;
    }
}

// Where the modules did not fit: their size against the board's RAM, in
// MiB, from the loader's own message ("need SIZE bytes above MODADDR", in
// hex) and the RAM map of the plan.
void explain_no_room(std::string const &plan, std::string const &board)
{
  std::size_t at = plan.find(No_room);
  unsigned long long need, modaddr;
  if (at == std::string::npos
      || std::sscanf(plan.c_str() + at + sizeof(No_room) - 1,
                     " need %llx bytes above %llx", &need, &modaddr) != 2)
    return;
  std::uint64_t above, total;
  ram_of_plan(plan, modaddr, &above, &total);
  auto mib = [](std::uint64_t b) { return b / double(1 << 20); };
  std::fprintf(stderr, "kelvarine-mkimage: the modules take %.1f MiB together "
               "(0x%llx bytes); %s has %.1f MiB of RAM from the module address "
               "0x%08llx on (%.1f MiB in all), less what the loader and the "
               "ELF images take: fewer or smaller modules, or a lower "
               "-modaddr\n", mib(need), need, board.c_str(), mib(above),
               modaddr, mib(total));
}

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
  if (r.status == Plan_image_too_large)
    {
      while (!r.out.empty() && r.out.back() == '\n')
        r.out.pop_back();
      std::fprintf(stderr, "kelvarine-mkimage: %s\n", r.out.c_str());
      return 1;
    }
  if (!isatty(STDOUT_FILENO))
    r.out = without_terminal_codes(r.out);
  std::fwrite(r.out.data(), 1, r.out.size(), stdout);
  std::fflush(stdout);
  switch (r.status)
    {
    case Plan_entered:
      return 0;
    case Plan_stopped:
      std::fprintf(stderr, "kelvarine-mkimage: %s: the loader would stop "
                           "booting on %s (see the plan's end)\n",
                   image.c_str(), req.board.c_str());
      explain_no_room(r.out, req.board);
      return 1;
    default:
      throw Mkimage_error("kelvarine-plan --plan failed (status "
                          + std::to_string(r.status) + ")");
    }
}

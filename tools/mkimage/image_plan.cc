#include "image_plan.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "error.h"
#include "file_bytes.h"
#include "image_contents.h"
#include "plan_program.h"
#include "printable.h"
#include "../plan/plan_status.h"

namespace {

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

// What the planner found (its result file): each key with its values, in
// the order written.
typedef std::multimap<std::string, std::string> Plan_values;

Plan_values read_plan_values(std::string const &file)
{
  Plan_values v;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line))
    {
      std::size_t eq = line.find('=');
      if (eq != std::string::npos)
        v.emplace(line.substr(0, eq), line.substr(eq + 1));
    }
  return v;
}

std::string value(Plan_values const &v, char const *key)
{
  auto i = v.find(key);
  return i == v.end() ? std::string() : i->second;
}

std::uint64_t number(std::string const &s)
{ return std::strtoull(s.c_str(), nullptr, 0); }

// A region as the planner writes it: "BEGIN END TYPE NAME" (a RAM entry:
// "BEGIN END").
struct Planned_region
{
  std::uint64_t begin = 0, end = 0;
  std::string name;
};

Planned_region region(std::string const &s)
{
  std::istringstream in(s);
  Planned_region r;
  std::string b, e, type;
  in >> b >> e >> type;
  std::getline(in >> std::ws, r.name);
  r.begin = number(b);
  r.end = number(e);
  return r;
}

// Where the modules did not fit: their size against the board's RAM, in
// MiB, from the module address on and in all.
void explain_no_room(Plan_values const &v, std::string const &board)
{
  if (value(v, "stop") != "no-room")
    return;
  std::uint64_t need = number(value(v, "modules.size"));
  std::uint64_t modaddr = number(value(v, "modules.from"));
  std::uint64_t above = 0, total = 0;
  auto ram = v.equal_range("ram");
  for (auto i = ram.first; i != ram.second; ++i)
    {
      Planned_region r = region(i->second);
      total += r.end - r.begin + 1;
      if (r.end >= modaddr)
        above += r.end - std::max(r.begin, modaddr) + 1;
    }
  auto mib = [](std::uint64_t b) { return b / double(1 << 20); };
  std::fprintf(stderr, "kelvarine-mkimage: the modules take %.1f MiB together "
               "(0x%llx bytes); %s has %.1f MiB of RAM from the module address "
               "0x%08llx on (%.1f MiB in all), less what the loader and the "
               "ELF images take: fewer or smaller modules, or a lower "
               "-modaddr\n", mib(need), (unsigned long long)need,
               board.c_str(), mib(above), (unsigned long long)modaddr,
               mib(total));
}

// A temporary file for the planner's values, removed with the object.
struct Result_file
{
  std::string path;

  Result_file()
  {
    char const *dir = std::getenv("TMPDIR");
    std::string t = std::string(dir && *dir ? dir : "/tmp")
                    + "/kelvarine-plan-XXXXXX";
    std::vector<char> name(t.begin(), t.end());
    name.push_back(0);
    int fd = mkstemp(name.data());
    if (fd < 0)
      throw Mkimage_error(t + ": " + std::strerror(errno));
    close(fd);
    path = name.data();
  }
  ~Result_file() { unlink(path.c_str()); }
};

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

void warn_planned_stop(std::string const &image, std::string const &board,
                       Loader_elf const &loader, std::uint64_t first,
                       std::uint64_t last)
{
  Result_file result;
  std::vector<std::string> args = plan_args(image, { board, 0, "" }, &loader);
  args.insert(args.end(), { "--result", result.path });
  Program_result r = run_plan_program(args);
  Plan_values v = read_plan_values(result.path);
  if (r.status != Plan_stopped || value(v, "stop") != "overlap")
    return;
  Planned_region a = region(value(v, "overlap.added"));
  Planned_region b = region(value(v, "overlap.existing"));
  if (b.begin < first || b.end > last)
    return;
  char text[200];
  std::snprintf(text, sizeof(text), "[0x%08llx, 0x%08llx] overlaps %s "
                "[0x%08llx, 0x%08llx] of the loader's image at "
                "0x%08llx-0x%08llx", (unsigned long long)a.begin,
                (unsigned long long)a.end, quoted(b.name).c_str(),
                (unsigned long long)b.begin, (unsigned long long)b.end,
                (unsigned long long)first, (unsigned long long)last);
  warn(quoted(a.name) + " " + text + ": the boot stops with \"region "
       "overlap\" (the plan of " + board + " shows it; link it elsewhere)");
}

int plan_image(std::string const &image, Plan_request const &req,
               Loader_elf const *loader)
{
  Result_file result;
  std::vector<std::string> args = plan_args(image, req, loader);
  args.insert(args.end(), { "--result", result.path });
  std::fflush(stdout);
  Program_result r = run_plan_program(args);
  if (r.status == Plan_image_too_large)
    {
      // The planner's refusal; the loader's code did not run.
      std::fprintf(stderr, "kelvarine-mkimage: %s\n",
                   value(read_plan_values(result.path), "message").c_str());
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
      explain_no_room(read_plan_values(result.path), req.board);
      return 1;
    default:
      throw Mkimage_error("kelvarine-plan --plan failed (status "
                          + std::to_string(r.status) + ")");
    }
}

// kelvarine-mkimage: turns the linked loader and the boot modules into the
// flat image that the firmware loads, and lists and verifies such images.

#include <cstdio>
#include <exception>
#include <vector>

#include "digest.h"
#include "elf_file.h"
#include "error.h"
#include "file_bytes.h"
#include "image_builder.h"
#include "image_inspection.h"
#include "image_plan.h"
#include "loader_stamp.h"
#include "mod_info.h"
#include "module_rules.h"
#include "options.h"
#include "plan_program.h"
#include "printable.h"

namespace {

// Mod_info::size is 32 bits wide.
constexpr std::uint64_t Max_module_size = 0xffffffffu;
constexpr std::uint64_t Page = 0x1000;

std::vector<Input_file> inputs_of(Options const &opts)
{
  std::vector<Input_file> in = { { opts.loader, "--loader " } };
  for (Module_spec const &m : opts.modules)
    in.push_back({ m.file, "--module " + m.type_name + "=" });
  return in;
}

// The sizes of all modules, checked before any of them is read: each must
// fit its record, all together below 4 GiB behind the loader.
void check_module_sizes(Loader_elf const &loader, std::vector<Module_spec> const &specs)
{
  std::uint64_t total = 0;
  for (Module_spec const &s : specs)
    {
      std::uint64_t size = file_size(s.file, Max_module_size, "module");
      total += (size + Page - 1) & ~(Page - 1);
    }
  std::uint64_t room = 0x100000000ull - loader.module_data_start;
  if (total > room)
    throw Mkimage_error("the modules take " + std::to_string(total)
                        + " bytes; behind the loader there are "
                        + std::to_string(room) + " bytes below 4 GiB");
}

// Reads one module. Unless unchecked, a base module must be a program
// the loader can load.
Module_input read_module(Module_spec const &spec, bool unchecked)
{
  Module_input m{spec, read_file(spec.file, Max_module_size, "module"), {}};
  if (m.data.empty())
    throw file_error(spec.file, "empty module (modules must not have zero size)");
  if (spec.type != Mod_info_flag_mod_unspec && !unchecked)
    check_arm_program(m.data, spec.file);
  m.md5 = md5_text(m.data.data(), m.data.size());
  return m;
}

void print_summary(Options const &opts, Built_image const &img,
                   std::vector<Module_input> const &mods)
{
  std::printf("%s: %zu bytes, 0x%08x-0x%08llx\n", opts.output.c_str(),
              img.bytes.size(), img.start,
              (unsigned long long)img.start + img.bytes.size() - 1);
  std::printf("  %3s  %-8s  %10s  %10s  %s\n", "idx", "type", "size", "offset", "name");
  for (std::size_t i = 0; i < mods.size(); ++i)
    std::printf("  %3zu  %-8s  %10u  0x%08llx  %s\n", i,
                mods[i].spec.type_name.c_str(), img.modules[i].size,
                (unsigned long long)img.modules[i].offset,
                printable(mods[i].spec.name).c_str());
}

// The board whose plan the build's warnings come from, unless --plan names
// one: the emulator's default machine. A region overlap does not depend on
// the board's RAM.
constexpr char Warning_board[] = "raspi2b";

// The build: the module list put in record order and checked, the output
// checked, the inputs read and checked, the image written.
int build(Options const &opts)
{
  std::vector<Module_spec> specs = opts.unchecked ? opts.modules
                                                  : arrange_modules(opts.modules);
  if (!opts.unchecked)
    check_cmdlines(opts.cmdline,
                   specs.empty() ? "" : module_cmdline(specs.front()));
  check_output(opts.output, inputs_of(opts));
  Loader_elf loader = read_loader_elf(opts.loader);
  check_module_sizes(loader, specs);
  std::vector<Module_input> mods;
  for (Module_spec const &s : specs)
    mods.push_back(read_module(s, opts.unchecked));

  Built_image img = build_image(loader, opts, mods);
  write_file_atomic(opts.output, img.bytes);
  if (!opts.quiet)
    print_summary(opts, img, mods);
  // Warnings only about an image that exists.
  if (!opts.unchecked)
    {
      for (std::string const &w : module_warnings(specs))
        warn(w);
      if (opts.plan_board.empty())
        warn_planned_stop(opts.output, Warning_board, loader, img.start,
                          img.start + img.bytes.size() - 1);
    }
  if (!opts.plan_board.empty())
    return plan_image(opts.output,
                      { opts.plan_board, opts.plan_ram, opts.plan_svg },
                      &loader);
  return 0;
}

// --plan BOARD IMAGE: an existing image, with the symbols of the loader
// given, or of the installed one where it is the image's build (another
// build's symbols would place the image's records wrongly).
int plan(Options const &opts)
{
  Plan_request req = { opts.plan_board, opts.plan_ram, opts.plan_svg };
  Planning_loader loader = planning_loader(opts.loader);
  std::string stamp;
  bool other = read_image_loader_stamp(opts.image, &stamp)
               && warn_other_build(opts.image, stamp, loader);
  bool use = loader.found && (!opts.loader.empty() || !other);
  return plan_image(opts.image, req, use ? &loader.elf : nullptr);
}

} // namespace

// Usage errors end inside parse_options (status 2). Anything else thrown,
// ours or the library's (out of memory, a too-long string), ends here with
// one line and status 1 rather than aborting.
int main(int argc, char **argv)
{
  try
    {
      Options opts = parse_options(argc, argv);
      switch (opts.mode)
        {
        case Mode::List: return list_image(opts.image);
        case Mode::Verify: return verify_image(opts.image, opts.quiet, opts.loader);
        case Mode::Plan: return plan(opts);
        case Mode::Build: break;
        }
      return build(opts);
    }
  catch (std::exception const &e)
    {
      std::fprintf(stderr, "kelvarine-mkimage: %s\n", e.what());
      return 1;
    }
  catch (...)
    {
      std::fprintf(stderr, "kelvarine-mkimage: unexpected exception\n");
      return 1;
    }
}

#include "options.h"

#include <getopt.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "build_stamp.h"
#include "error.h"
#include "mod_info.h"
#include "module_rules.h"
#include "module_types.h"
#include "plan_program.h"
#include "tool_paths.h"

namespace {

constexpr std::uint64_t Page = 0x1000;

char const help_text[] =
"Usage: kelvarine-mkimage -o OUT --loader LOADER.elf [--cmdline TEXT]\n"
"                         --module TYPE=FILE [--name NAME] [--args TEXT] ...\n"
"       kelvarine-mkimage --list IMAGE\n"
"       kelvarine-mkimage --verify [--loader LOADER.elf] IMAGE\n"
"       kelvarine-mkimage --plan BOARD [--ram SIZE] [--plan-svg FILE]\n"
"                         [--loader LOADER.elf] IMAGE\n"
"\n"
"Builds the flat boot image: the linked loader followed by the module data\n"
"area (attribute block, module table, strings, module data).\n"
"\n"
"Options:\n"
"  -o, --output OUT        image file to write (written to a temporary file\n"
"                          in the same directory, then renamed into place);\n"
"                          an existing OUT must be a regular file and none of\n"
"                          the inputs\n"
"  -l, --loader FILE       the linked loader ELF; it must define _start, _end,\n"
"                          _module_data_start, image_info and crt_end_bin\n"
"                          (default: the installed one, ../share/kelvarine/\n"
"                          kelvarine.elf from this tool's folder)\n"
"  -c, --cmdline TEXT      the loader's own command line (default: empty);\n"
"                          every word one of the loader's options with a\n"
"                          value it accepts (checked by kelvarine-plan, found\n"
"                          beside this tool or named by KELVARINE_PLAN)\n"
"  -m, --module TYPE=FILE  add a module; TYPE is kernel, sigma0, roottask or\n"
"                          other. kernel, sigma0 and roottask files must be\n"
"                          32-bit little-endian ARM ELF executables or shared\n"
"                          objects, one of each type at most; an image needs\n"
"                          a kernel, and is warned about without sigma0 or\n"
"                          roottask. The records hold the kernel, sigma0 and\n"
"                          roottask first, in this order, then the other\n"
"                          modules in the order given.\n"
"  -n, --name NAME         name of the latest --module (default: the file's\n"
"                          base name); one word of printable characters\n"
"  -a, --args TEXT         arguments of the latest --module; its command line\n"
"                          is its name, then a blank and TEXT\n"
"  -q, --quiet             do not print the module table\n"
"      --list IMAGE        show an existing image: the build stamp of its\n"
"                          loader, the loader's command line, the format\n"
"                          version and every module's type, offset in the\n"
"                          image, size, digest, name and command line\n"
"      --verify IMAGE      check an existing image: every stored digest\n"
"                          against the module's bytes, and the consistency of\n"
"                          the module table; exit status 1 on any mismatch;\n"
"                          a warning when the image's loader is of another\n"
"                          build than --loader (or the installed one)\n"
"      --plan BOARD        show where the loader will put everything when it\n"
"                          boots the image on BOARD: the loader's own start-up\n"
"                          code run on this machine (kelvarine-plan) prints\n"
"                          what the loader would print (RAM map, module moves,\n"
"                          region list), then the final memory map and the\n"
"                          KIP's memory descriptors; where the loader would\n"
"                          stop, its message ends the plan and the exit status\n"
"                          is 1. With the options of a build, the image is\n"
"                          written first, then planned; else IMAGE is an\n"
"                          existing image (--loader names the loader it was\n"
"                          built from, for the parked CPUs' region; by\n"
"                          default the installed one where it is the\n"
"                          image's build; a loader of another build is\n"
"                          warned about: the plan runs the tool's loader).\n"
"                          BOARD: raspi0, raspi1ap, raspi2b, raspi3b,\n"
"                          raspi3ap or raspi4b (the emulator's machines, with\n"
"                          the RAM their firmware reports), or a board\n"
"                          revision code of a known board, in hex as the\n"
"                          firmware reports it (a21041, c03111, ...: the RAM\n"
"                          above the first GiB follows from it; the first\n"
"                          GiB less 76 MiB, 64 MiB on boards below 1 GiB, is\n"
"                          the ARM's)\n"
"      --ram SIZE          with --plan: the ARM's share of the first GiB as\n"
"                          the firmware reports it (a board's gpu_mem split),\n"
"                          at most the board's RAM there; with a K, M or G\n"
"                          suffix (900M), or bytes, a page (4096) at least\n"
"      --plan-svg FILE     with --plan: draw the final memory map as SVG\n"
"                          (RAM, every region, free RAM, or the regions where\n"
"                          the loader would stop)\n"
"  -h, --help              show this text\n"
"  -V, --version           show the tool's build and the image format version\n"
"\n"
"Testing aids (they build images that exercise the loader's address\n"
"handling and error paths):\n"
"  --unchecked             write the records in the order given, allow any\n"
"                          number of modules of each type, base modules of\n"
"                          any content, and names and command lines as given\n"
"  --addressing MODE       relative (default): header and records hold\n"
"                          offsets; direct: absolute addresses for the\n"
"                          loader's link address; mixed: header direct,\n"
"                          records alternating relative (even index) and\n"
"                          direct (odd index)\n"
"  --reverse-data          lay the module data out in reverse record order,\n"
"                          so that the modules lie in descending addresses\n"
"  --place-module I=ADDR   make record I's start point at ADDR (for example\n"
"                          into the loader itself, to provoke an overlap);\n"
"                          the data is still stored at its usual place\n"
"\n"
"On success a table of the modules (record index, type, size, offset in\n"
"the image, name) is printed. Bad input ends with a message naming the file\n"
"and exit status 1; usage errors exit with status 2.\n";

enum
{
  // Values from 256 up lie above every character code, so an option without a short form cannot be
  // mistaken for a letter, nor for the ':' and '?' that getopt_long returns on errors.
  Opt_addressing = 256,
  Opt_reverse_data,
  Opt_place_module,
  Opt_unchecked,
  Opt_list,
  Opt_verify,
  Opt_plan,
  Opt_ram,
  Opt_plan_svg,
};

// The null flag pointers make getopt_long return the last column, which the switch in
// parse_or_throw handles. The all-null entry ends the table for getopt_long and for
// is_option_value alike.
option const long_options[] = {
  {"output",       required_argument, nullptr, 'o'},
  {"loader",       required_argument, nullptr, 'l'},
  {"cmdline",      required_argument, nullptr, 'c'},
  {"module",       required_argument, nullptr, 'm'},
  {"name",         required_argument, nullptr, 'n'},
  {"args",         required_argument, nullptr, 'a'},
  {"quiet",        no_argument,       nullptr, 'q'},
  {"help",         no_argument,       nullptr, 'h'},
  {"version",      no_argument,       nullptr, 'V'},
  {"list",         required_argument, nullptr, Opt_list},
  {"verify",       required_argument, nullptr, Opt_verify},
  {"plan",         required_argument, nullptr, Opt_plan},
  {"ram",          required_argument, nullptr, Opt_ram},
  {"plan-svg",     required_argument, nullptr, Opt_plan_svg},
  {"unchecked",    no_argument,       nullptr, Opt_unchecked},
  {"addressing",   required_argument, nullptr, Opt_addressing},
  {"reverse-data", no_argument,       nullptr, Opt_reverse_data},
  {"place-module", required_argument, nullptr, Opt_place_module},
  {nullptr, 0, nullptr, 0},
};

std::string base_name(std::string const &path)
{
  auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The first '=' separates type and file, so a file name may contain more of them: "other=a=b" is
// type other, file "a=b". The name set here is a default that a later --name replaces. A path
// ending in '/' leaves it empty, which arrange_modules refuses.
Module_spec parse_module(std::string const &arg)
{
  auto eq = arg.find('=');
  if (eq == std::string::npos || eq + 1 == arg.size())
    throw Usage_error("--module wants TYPE=FILE, got '" + arg + "'");
  Module_spec m;
  m.type_name = arg.substr(0, eq);
  if (!module_type_of(m.type_name, m.type))
    throw Usage_error("unknown module type '" + m.type_name
                      + "' (kernel, sigma0, roottask or other)");
  m.file = arg.substr(eq + 1);
  m.name = base_name(m.file);
  return m;
}

std::uint64_t parse_number(std::string const &s, char const *what)
{
  char *end = nullptr;
  errno = 0;
  // Base 0 accepts decimal, hex with 0x and octal with a leading 0, so "010" is 8. Overflow shows
  // only in errno, which strtoull does not clear on success, hence the reset before the call.
  unsigned long long v = std::strtoull(s.c_str(), &end, 0);
  // An empty string would convert to 0 without an error, and "-1" to the largest unsigned value.
  // Text left over after the digits, as in "12x", makes *end nonzero.
  if (s.empty() || *end || errno || s[0] == '-')
    throw Usage_error(std::string("bad ") + what + " '" + s + "'");
  return v;
}

void parse_placement(std::string const &arg, Options &o)
{
  auto eq = arg.find('=');
  if (eq == std::string::npos)
    throw Usage_error("--place-module wants INDEX=ADDRESS, got '" + arg + "'");
  // The index is not compared with the number of modules yet, because more --module options may
  // follow; check_form does that.
  std::uint64_t idx = parse_number(arg.substr(0, eq), "module index");
  std::uint64_t addr = parse_number(arg.substr(eq + 1), "address");
  // Tested before the narrowing cast below, which would turn 0x100000000 into index 0. Placing the
  // same index twice keeps the last address.
  if (idx > 0xffffffffu)
    throw Usage_error("bad module index '" + arg.substr(0, eq) + "'");
  o.placements[static_cast<unsigned>(idx)] = addr;
}

// A size in bytes, or in KiB, MiB or GiB with a K, M or G suffix.
std::uint64_t parse_size(std::string const &s)
{
  std::string digits = s;
  unsigned shift = 0;
  if (!s.empty())
    switch (s.back())
      {
      case 'K': case 'k': shift = 10; break;
      case 'M': case 'm': shift = 20; break;
      case 'G': case 'g': shift = 30; break;
      }
  if (shift)
    digits.pop_back();
  std::uint64_t v;
  try
    {
      v = parse_number(digits, "--ram size");
    }
  catch (Usage_error const &)
    {
      throw Usage_error("bad --ram size '" + s + "': a whole number of bytes, "
                        "or of K, M or G (1.5G is --ram 1536M)");
    }
  if (v == 0 || v > (0xffffffffull >> shift))
    throw Usage_error("bad --ram size '" + s + "' (1 byte to below 4 GiB)");
  if ((v << shift) < Page)
    throw Usage_error("bad --ram size '" + s + "': less than a page ("
                      + std::to_string(Page) + " bytes); a size wants its "
                      "unit, for example --ram 900M");
  return v << shift;
}

Addressing parse_addressing(std::string const &s)
{
  if (s == "relative") return Addressing::Relative;
  if (s == "direct") return Addressing::Direct;
  if (s == "mixed") return Addressing::Mixed;
  throw Usage_error("unknown addressing '" + s + "' (relative, direct or mixed)");
}

// The reference points into the vector and is valid only until the next --module is added, so
// callers assign through it at once.
Module_spec &latest_module(Options &o, char const *opt)
{
  if (o.modules.empty())
    throw Usage_error(std::string(opt) + " must follow a --module");
  return o.modules.back();
}

void set_mode(Options &o, Mode m, char const *opt, char const *image)
{
  // The mode leaves Build only here, so a second mode option finds it changed and is refused, even
  // if it repeats the first.
  if (o.mode != Mode::Build)
    throw Usage_error(std::string(opt) + ": one --list or --verify per run");
  o.mode = m;
  o.image = image;
  if (o.image.empty())
    throw Usage_error(std::string(opt) + " wants an image file");
}

// Called only for a mode other than Build, so the default case stands for Plan.
char const *mode_option(Mode m)
{
  switch (m)
    {
    case Mode::List: return "--list";
    case Mode::Verify: return "--verify";
    default: return "--plan";
    }
}

// --list, --verify and --plan IMAGE read an image; nothing else of a build
// applies (but the loader, whose symbols the plan uses and whose build
// --verify compares with the image's).
void check_inspection(Options const &o)
{
  if (o.mode != Mode::Plan && !o.plan_board.empty())
    throw Usage_error(std::string("--plan and ") + mode_option(o.mode)
                      + " are separate runs");
  bool build_option = !o.output.empty()
                      || (o.mode == Mode::List && !o.loader.empty())
                      || !o.cmdline.empty() || !o.modules.empty()
                      || o.addressing != Addressing::Relative
                      || o.reverse_data || o.unchecked || !o.placements.empty();
  if (build_option)
    throw Usage_error(std::string(mode_option(o.mode))
                      + " takes no options for building an image");
}

void print_version()
{
  std::printf("kelvarine-mkimage " KELVARINE_BUILD_STAMP "\n"
              "image format version %u\n", unsigned(Image_info_version_current));
}

// --ram and --plan-svg belong to a plan.
void check_plan_options(Options const &o)
{
  char const *opt = o.plan_ram ? "--ram" : "--plan-svg";
  if ((o.plan_ram || !o.plan_svg.empty()) && o.plan_board.empty())
    throw Usage_error(std::string(opt) + " needs --plan: kelvarine-mkimage "
                      "--plan BOARD [--ram SIZE] [--plan-svg FILE] IMAGE");
}

void check_form(Options const &o)
{
  check_plan_options(o);
  if (o.mode != Mode::Build)
    return check_inspection(o);
  if (o.output.empty() && !o.plan_board.empty() && o.modules.empty())
    throw Usage_error("--plan " + o.plan_board + ": no image to plan (--plan "
                      + o.plan_board + " IMAGE, or build one with -o OUT "
                      "--module ...)");
  if (o.output.empty())
    throw Usage_error("no output file (-o OUT)");
  if (o.loader.empty())
    throw Usage_error("no loader ELF (--loader FILE; none installed as "
                      + installed_loader() + ")");
  if (o.modules.empty() && !receives_only(o.cmdline))
    throw Usage_error("no modules (--module TYPE=FILE); only an image whose "
                      "loader waits for one sent over the serial line "
                      "(--cmdline -serialboot) may have none");
  for (auto const &p : o.placements)
    if (p.first >= o.modules.size())
      throw Usage_error("--place-module index " + std::to_string(p.first)
                        + " but only " + std::to_string(o.modules.size())
                        + " modules");
}

// The form first; then the board, which the planner checks.
void check_complete(Options const &o)
{
  // A malformed command line is thus refused without asking the planner, and the board is checked
  // before a build writes its image.
  check_form(o);
  if (!o.plan_board.empty())
    check_board(o.plan_board, o.plan_ram);
}

// Whether v is the value getopt_long returns for one of our options.
bool is_option_value(int v)
{
  for (option const *o = long_options; o->name; ++o)
    if (o->val == v)
      return true;
  return false;
}

// The option getopt_long has just refused (c is ':' or '?'), as the user
// wrote it: a long option by its whole word, "=value" included, a short one
// by its letter alone, since it may sit in a bundle such as -xq.
//
// A long option is always the element just passed, argv[optind - 1]; a
// short letter only if it ended its bundle. A missing argument belongs to
// the last letter of a bundle, so the element just passed tells the kinds
// apart. For a refused option optopt does: getopt_long sets it to the short
// letter, but for a long option to 0 (unknown or ambiguous name) or to the
// option's value (an argument for one that takes none, as in --quiet=1),
// and a refused letter is never one of our values.
std::string refused_option(int c, char **argv)
{
  char const *word = argv[optind - 1];
  // With "-qo" as the last word, c is ':' and the word has one dash, so the result is "-o". With
  // "--quiet=1", c is '?' and optopt is 'q', one of our values, so the whole word is returned.
  bool is_long = c == ':' ? word[0] == '-' && word[1] == '-'
                          : optopt == 0 || is_option_value(optopt);
  if (is_long)
    return word;
  return std::string("-") + static_cast<char>(optopt);
}

Options parse_or_throw(int argc, char **argv)
{
  Options o;
  opterr = 0;
  int c;
  while ((c = getopt_long(argc, argv, ":o:l:c:m:n:a:qhV", long_options, nullptr)) != -1)
    switch (c)
      {
      case 'o': o.output = optarg; break;
      case 'l': o.loader = optarg; break;
      case 'c': o.cmdline = optarg; break;
      case 'm': o.modules.push_back(parse_module(optarg)); break;
      case 'n': latest_module(o, "--name").name = optarg; break;
      case 'a': latest_module(o, "--args").args = optarg; break;
      case 'q': o.quiet = true; break;
      case 'h': std::fputs(help_text, stdout); std::exit(0);
      case 'V': print_version(); std::exit(0);
      case Opt_list: set_mode(o, Mode::List, "--list", optarg); break;
      case Opt_verify: set_mode(o, Mode::Verify, "--verify", optarg); break;
      case Opt_plan:
        o.plan_board = optarg;
        if (o.plan_board.empty())
          throw Usage_error("--plan wants a board");
        break;
      case Opt_ram: o.plan_ram = parse_size(optarg); break;
      case Opt_plan_svg: o.plan_svg = optarg; break;
      case Opt_unchecked: o.unchecked = true; break;
      case Opt_addressing: o.addressing = parse_addressing(optarg); break;
      case Opt_reverse_data: o.reverse_data = true; break;
      case Opt_place_module: parse_placement(optarg, o); break;
      case ':':
        throw Usage_error("option " + refused_option(c, argv)
                          + " needs an argument");
      default:
        throw Usage_error("unknown option " + refused_option(c, argv));
      }
  // --plan BOARD IMAGE: the one argument is the image to plan.
  if (optind + 1 == argc && !o.plan_board.empty() && o.mode == Mode::Build
      && o.output.empty())
    set_mode(o, Mode::Plan, "--plan", argv[optind++]);
  if (optind < argc)
    {
      check_plan_options(o);
      throw Usage_error(std::string("unexpected argument '") + argv[optind] + "'");
    }
  if (o.mode == Mode::Build && o.loader.empty()
      && access(installed_loader().c_str(), R_OK) == 0)
    o.loader = installed_loader();
  check_complete(o);
  return o;
}

} // namespace

Options parse_options(int argc, char **argv)
{
  try
    {
      return parse_or_throw(argc, argv);
    }
  catch (Usage_error const &e)
    {
      std::fprintf(stderr, "kelvarine-mkimage: %s\n"
                           "Try 'kelvarine-mkimage --help'.\n", e.what());
      std::exit(2);
    }
}

std::string module_cmdline(Module_spec const &m)
{
  // Without arguments there is no trailing blank. The name "kernel" with the arguments "-a b"
  // gives "kernel -a b".
  return m.args.empty() ? m.name : m.name + " " + m.args;
}

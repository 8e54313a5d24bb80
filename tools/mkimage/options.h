#pragma once
// The command line of kelvarine-mkimage.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// What the run does: build an image, list, verify or plan an existing one.
enum class Mode { Build, List, Verify, Plan };

enum class Addressing { Relative, Direct, Mixed };

struct Module_spec
{
  unsigned type = 0;            // Mod_info_flag_mod_* value
  std::string type_name;
  std::string file;
  std::string name;             // defaults to the file's base name
  std::string args;             // appended to the name, after a blank
};

struct Options
{
  Mode mode = Mode::Build;
  std::string image;            // --list, --verify, --plan BOARD IMAGE
  std::string plan_board;       // --plan: plan the image built or given
  std::uint64_t plan_ram = 0;   // --ram
  std::string plan_svg;         // --plan-svg
  std::string output;
  std::string loader;
  std::string cmdline;
  std::vector<Module_spec> modules;   // in the order given
  Addressing addressing = Addressing::Relative;
  bool reverse_data = false;
  bool unchecked = false;
  std::map<unsigned, std::uint64_t> placements;   // record index -> address
  bool quiet = false;
};

// Parses argv. --help and --version print their text and exit 0; a usage
// error prints its message and a hint at --help to stderr and exits 2. Only
// other failures (out of memory) leave as exceptions.
Options parse_options(int argc, char **argv);

// The module's command line as stored in the image.
std::string module_cmdline(Module_spec const &m);

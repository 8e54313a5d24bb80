// The loader's own command line through the first phase of start-up and
// the option reading of the second: "-noserial", "-wait", "-maxmem=",
// "-mem=", "-modaddr" and "-presetmem=". The board has no modules, so
// start-up stops right after the options with the missing-kernel panic.

#include <stdint.h>

#include <string>

#include "boot_modules.h"
#include "fuzz_platform.h"
#include "startup.h"

namespace {

class No_modules : public Boot_modules
{
public:
  void reserve() override {}
  Module module(unsigned, bool) const override { __builtin_trap(); }
  unsigned num_modules() const override { return 0; }
  qzutil_qzmod_info *construct_mbi(unsigned long,
                                   Internal_module_list const &) override
  { __builtin_trap(); }
  void move_module(unsigned, void *) override {}
  int base_mod_idx(Mod_info_flags) override { return -1; }
};

class Board : public Test_platform
{
public:
  void setup_memory_map() override
  {
    ram.add(Region::start_size(0ULL, 0x3c000000, ".ram", Region::Ram));
  }
};

No_modules no_mods;
Board board;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const *data, size_t size)
{
  board.mods = &no_mods;
  fuzz_setup(&board);
  // The command line is a C string in the image; a NUL ends it early.
  std::string cmdline(reinterpret_cast<char const *>(data), size);
  if (!ends_in_reset([&] { startup(cmdline.c_str()); }))
    __builtin_trap();
  return 0;
}

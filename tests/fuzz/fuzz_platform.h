#pragma once
// What every loader harness shares: a platform whose reset ends the one
// input (a panic, an assertion or an exit of the code under test is a
// result, not a finding), the loader's output sent nowhere, and fresh
// region lists.

#include <stdio.h>

#include <functional>

#include "platform.h"
#include "region.h"

struct Fuzz_reset {};

class Fuzz_platform : public Platform_base
{
public:
  void init() override {}
  void setup_memory_map() override {}
  Boot_modules *modules() override { return mods; }
  bool probe() override { return true; }
  void reboot() override { throw Fuzz_reset(); }
  void setup_kernel_config(qz_kernel_info_t *) override {}
  void setup_kernel_options(Qz_kernel_options::Options *) override {}
  void module_load_hook(qz_addr_t, qz_umword_t, qz_umword_t,
                        char const *) override {}

  Boot_modules *mods = nullptr;
};

// Installs p as the current platform and sends the loader's standard
// output to /dev/null (once per process).
inline void fuzz_setup(Platform_base *p)
{
  static bool quiet = [] { return freopen("/dev/null", "w", stdout); }();
  (void)quiet;
  Platform_base::platform = p;
}

// Empty lists as start-up leaves them.
inline void fuzz_fresh_lists()
{
  regions.init(__regs, "regions");
  ram.init(__ram, "RAM");
}

// Runs fn; true if it ended in the board reset.
inline bool ends_in_reset(std::function<void()> const &fn)
{
  try { fn(); }
  catch (Fuzz_reset const &) { return true; }
  return false;
}

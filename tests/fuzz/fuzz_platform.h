#pragma once
// What every loader harness shares: the unit tests' platform, whose reset
// ends the one input (a panic, an assertion or an exit of the code under
// test is a result, not a finding), the loader's output sent nowhere, and
// fresh region lists.

#include <stdio.h>

#include <functional>

#include "region.h"
#include "test_platform.h"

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
  catch (Reboot_called const &) { return true; }
  return false;
}

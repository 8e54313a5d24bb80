#pragma once
// A platform for host tests: every hook does nothing, reboot() throws
// Reboot_called so that a test can observe a panic or an exit.

#include <functional>
#include <string>

#include "platform.h"

struct Reboot_called {};

class Test_platform : public Platform_base
{
public:
  void init() override {}
  void setup_memory_map() override {}
  Boot_modules *modules() override { return mods; }
  bool probe() override { return true; }
  void reboot() override { throw Reboot_called(); }
  void setup_kernel_config(qz_kernel_info_t *) override {}
  void setup_kernel_options(Qz_kernel_options::Options *) override {}
  void module_load_hook(qz_addr_t, qz_umword_t, qz_umword_t,
                        char const *) override {}

  Boot_modules *mods = nullptr;
};

// Makes p the current platform for the lifetime of the scope.
class Platform_scope
{
public:
  explicit Platform_scope(Platform_base *p) : _old(Platform_base::platform)
  { Platform_base::platform = p; }
  ~Platform_scope() { Platform_base::platform = _old; }
private:
  Platform_base *_old;
};

// Runs fn with a Test_platform installed (unless one is already), captures
// what it prints and expects it to end in a reboot (panic, assertion,
// loader_exit). Returns the captured console text; a return without reboot
// is reported as a test failure.
std::string expect_reboot(std::function<void()> const &fn);

// Runs fn and returns what it printed on stdout.
std::string capture_stdout(std::function<void()> const &fn);

// The kernel's command line into the kernel options page.

#include <stdint.h>
#include <string.h>

#include <string>

#include "fuzz_platform.h"
#include "koptions.h"

namespace {
Test_platform plat;
}

extern "C" int LLVMFuzzerTestOneInput(uint8_t const *data, size_t size)
{
  fuzz_setup(&plat);
  std::string cmdline(reinterpret_cast<char const *>(data), size);
  // The page on the heap at its exact size: a write past it is caught.
  Qz_kernel_options::Options *lko = new Qz_kernel_options::Options;
  memset(lko, 0, sizeof(*lko));
  ends_in_reset([&] { kcmdline_parse(cmdline.c_str(), lko); });
  delete lko;
  return 0;
}

// The image's module table, converted and reserved as start-up does it,
// on a byte buffer: the input is the Image_info record (96 bytes) followed
// by the image from its first byte on, which lies in a page-aligned heap
// block of its exact size and is taken as the module data. Every module's data and strings are then read, as moving
// the modules and building the boot information read them.

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <memory>

#include "boot_modules.h"
#include "fuzz_platform.h"

namespace {

Test_platform plat;
volatile unsigned sink;

void read_all(char const *begin, char const *end)
{
  unsigned sum = 0;
  for (char const *p = begin; p < end; ++p)
    sum += static_cast<unsigned char>(*p);
  sink = sum;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const *data, size_t size)
{
  if (size < sizeof(Image_info))
    return 0;
  fuzz_setup(&plat);
  fuzz_fresh_lists();

  Image_info info;
  memcpy(&info, data, sizeof(info));
  // Page aligned, as the loader's image is (module data starts on a page),
  // and of the input's exact size, so that a read past it is caught.
  size_t n = size - sizeof(info);
  void *mem = nullptr;
  if (posix_memalign(&mem, 4096, n ? n : 1))
    return 0;
  std::unique_ptr<char, decltype(&free)> buf(static_cast<char *>(mem), &free);
  memcpy(buf.get(), data + sizeof(info), n);
  char *image = buf.get();

  ends_in_reset([&] {
    // The buffer is the image's module data: everything the table points
    // at must lie in it.
    init_modules_infos(&info, image, image, image + n);
    Boot_modules_image_mode reg;
    plat.mods = &reg;
    read_all(mod_info_mbi_cmdline(mod_header),
             mod_info_mbi_cmdline(mod_header) + 1);
    reg.reserve();
    for (int t = Mod_info_flag_mod_kernel; t <= Mod_info_flag_mod_roottask;
         ++t)
      reg.base_mod_idx(static_cast<Mod_info_flags>(t));
    for (unsigned i = 0; i < reg.num_modules(); ++i)
      {
        Boot_modules::Module m = reg.module(i);
        read_all(m.start, m.end);
        read_all(m.cmdline, m.cmdline + strlen(m.cmdline));
      }
  });
  plat.mods = nullptr;
  return 0;
}

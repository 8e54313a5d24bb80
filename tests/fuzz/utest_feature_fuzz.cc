// "-utest_opts=" of the kernel's command line copied into the KIP's
// feature placeholders. The input is the KIP's version and feature
// strings, a NUL-NUL pair, then the command line. The KIP is a page of
// its own on the heap, with the strings where its offset field says.

#include <stdint.h>
#include <string.h>

#include <string>

#include "fuzz_platform.h"
#include "kip.h"
#include "utest_feature.h"

namespace {

Test_platform plat;
constexpr unsigned Page = 4096;
constexpr unsigned Strings_offset = 0x16;   // in units of 16 bytes

} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const *data, size_t size)
{
  fuzz_setup(&plat);
  std::string in(reinterpret_cast<char const *>(data), size);
  size_t split = in.find(std::string("\0\0", 2));
  std::string strings = in.substr(0, split == std::string::npos ? 0 : split);
  std::string cmdline = split == std::string::npos ? in : in.substr(split + 2);

  unsigned char *page = static_cast<unsigned char *>(aligned_alloc(Page, Page));
  memset(page, 0, Page);
  qz_kernel_info_t *kip = reinterpret_cast<qz_kernel_info_t *>(page);
  kip->magic = Qz_KIP_MAGIC;
  kip->offset_version_strings = Strings_offset;
  size_t room = Page - 16 * Strings_offset - 2;   // keeps the end mark
  memcpy(page + 16 * Strings_offset, strings.data(),
         strings.size() < room ? strings.size() : room);

  ends_in_reset([&] { search_and_setup_utest_feature(cmdline.c_str(), kip); });
  free(page);
  return 0;
}

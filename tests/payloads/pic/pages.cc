// The KIP page and the options page of the position-independent test
// kernel: plain data, no pointers, so that they hold wherever the loader
// puts the image.

#include "pic.h"

namespace {

constexpr Pic_kip_page make_kip_page()
{
  Pic_kip_page p{};
  qz_kernel_info_t &k = p.kip;
  k.magic = Qz_KIP_MAGIC;
  k.version = Qz_KIP_VERSION_MORVEK;
  k.offset_version_strings = offsetof(Pic_kip_page, strings) / 16;
  k.sigma0_eip = Pic_eip_unset;
  k.root_eip = Pic_eip_unset;
  k.mem_info = offsetof(Pic_kip_page, desc) << 16 | Pic_desc_slots;
  char const text[] = "Morvek position-independent test kernel";
  for (unsigned i = 0; i < sizeof(text); ++i)
    p.strings[i] = text[i];
  // No features: the empty text behind the version ends the list.
  return p;
}

constexpr Qz_kernel_options::Options make_kopts()
{
  Qz_kernel_options::Options o{};
  o.magic = Qz_kernel_options::Magic;
  o.version = Qz_kernel_options::Version_current;
  return o;
}

} // namespace

__attribute__((section(".kip"), used))
Pic_kip_page const pic_kip_page = make_kip_page();

__attribute__((section(".kopts"), used))
Qz_kernel_options::Options const pic_kopts = make_kopts();

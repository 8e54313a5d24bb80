// The checks of the position-independent test kernel. Only arithmetic on
// the address it is handed and no static data, so that the code is
// position independent as compiled (and built without jump tables).

#include "pic.h"

namespace {

bool reserved_descriptor_over(qz_kernel_info_t const *kip, unsigned long a)
{
  auto const *md = reinterpret_cast<Qz::Kip::Mem_desc const *>(
    reinterpret_cast<char const *>(kip) + (kip->mem_info >> 16));
  for (unsigned i = 0; i < (kip->mem_info & 0xffff); ++i)
    if (md[i].type() == Qz::Kip::Mem_desc::Reserved && md[i].start() <= a
        && a <= md[i].end())
      return true;
  return false;
}

} // namespace

extern "C" unsigned pic_check(char const *pages)
{
  auto const *kip = reinterpret_cast<qz_kernel_info_t const *>(pages);
  auto const *kopts = reinterpret_cast<Qz_kernel_options::Options const *>(
    pages + 0x1000);
  unsigned long at = reinterpret_cast<unsigned long>(pages);
  unsigned bad = 0;

  if (at & 0x1fffff)
    bad |= Pic_not_2mib_aligned;
  if (kip->magic != Qz_KIP_MAGIC)
    bad |= Pic_kip_not_copied;
  if (!kip->user_ptr)
    bad |= Pic_no_boot_info;
  if (kip->sigma0_eip == Pic_eip_unset || kip->root_eip == Pic_eip_unset)
    bad |= Pic_no_entries;
  if (!(kopts->flags & Qz_kernel_options::F_uart_base))
    bad |= Pic_kopts_not_filled;
  if (!reserved_descriptor_over(kip, at + 0x2000))
    bad |= Pic_not_reserved;
  return bad;
}

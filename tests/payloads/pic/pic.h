#pragma once
// The position-independent test kernel: its KIP page and the bits of its
// exit status, one per check of what the loader handed over.

#include <stddef.h>

#include "kip.h"
#include "koptions-def.h"

enum : unsigned
{
  Pic_desc_slots = 64,
  Pic_eip_unset = 0xEEEEEEEE,
};

struct Pic_kip_page
{
  qz_kernel_info_t kip;
  char _gap[0x160 - sizeof(qz_kernel_info_t)];
  char strings[0x400 - 0x160];
  Qz::Kip::Mem_desc desc[Pic_desc_slots];
};

// The exit status: these bits for the checks that failed.
enum Pic_check : unsigned
{
  Pic_not_2mib_aligned = 1 << 0,   // the KIP page, the image's lowest byte
  Pic_kip_not_copied   = 1 << 1,   // no KIP magic where the page runs
  Pic_no_boot_info     = 1 << 2,   // user_ptr not filled in
  Pic_no_entries       = 1 << 3,   // sigma0 or roottask entry not filled in
  Pic_kopts_not_filled = 1 << 4,   // no UART flags in the options page
  Pic_not_reserved     = 1 << 5,   // no Reserved descriptor over the kernel
};

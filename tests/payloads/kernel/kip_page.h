#pragma once
// The verifier kernel's KIP page as the image carries it. The loader fills
// in parts of it; everything else must reach the kernel as built, which the
// kernel checks against a second, untouched copy of the same contents.

#include "kip.h"

#ifndef KIP_VERSION
#define KIP_VERSION Qz_KIP_VERSION_MORVEK
#endif
#ifndef KIP_DESC_SLOTS
#define KIP_DESC_SLOTS 100
#endif
// Where the descriptors begin, from the KIP; at least its 344 bytes.
#ifndef KIP_DESC_OFFSET
#define KIP_DESC_OFFSET 0x200
#endif
// How far the KIP lies behind the page's start (kernel.ld's KIP_SHIFT): the
// page ends where the options page begins all the same.
#ifndef KIP_SHIFT
#define KIP_SHIFT 0
#endif
// Feature strings behind the version text: 0 none, 1 "arm:hyp",
// 2 "arm:hypx" (only begins with the HYP feature), 3 placeholders for
// "-utest_opts=" with differing room.
#ifndef KIP_FEATURE_SET
#define KIP_FEATURE_SET 0
#endif

enum : unsigned
{
  Kip_page_size = 0x1000 - KIP_SHIFT,
  Kip_desc_offset = KIP_DESC_OFFSET,
  Kip_desc_slots = KIP_DESC_SLOTS,
  Kip_guard_words = 4,
  Kip_strings_offset = 0x600,
  Kip_guard_value = 0x6A4D0D5E,
  // The CPU identification words as built, kept by a loader on CPUs
  // without the feature registers: word i holds Kip_arch_pattern + i.
  Kip_arch_pattern = 0xA5A5A500,
  // Entry points as built, so an unwritten field is recognisable.
  Kip_eip_unset = 0xE1E1E1E1,
  Kip_sigma0_esp = 0x00480000,
  Kip_root_esp = 0x00680000,
};

struct Kip_page
{
  qz_kernel_info_t kip;
  unsigned char _gap0[Kip_desc_offset - sizeof(qz_kernel_info_t)];
  Qz::Kip::Mem_desc desc[Kip_desc_slots];
  qz_uint32_t guard[Kip_guard_words];
  unsigned char _gap1[Kip_strings_offset - Kip_desc_offset
                      - 8 * Kip_desc_slots - 4 * Kip_guard_words];
  char strings[Kip_page_size - Kip_strings_offset];
};

static_assert(sizeof(Kip_page) == Kip_page_size, "KIP page size");
static_assert(offsetof(Kip_page, desc) == Kip_desc_offset, "descriptor area");
static_assert(offsetof(Kip_page, strings) == Kip_strings_offset, "strings");
static_assert(Kip_strings_offset % 16 == 0, "version strings on 16 bytes");

// The page the loader works on, and the reference copy (magic 0, so the
// loader's search for the magic cannot take it for the KIP).
extern Kip_page kip_page;
extern Kip_page const kip_reference;

// Byte ranges of the page the loader is meant to write.
bool kip_byte_may_change(unsigned offset);

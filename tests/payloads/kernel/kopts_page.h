#pragma once
// The verifier kernel's options page as the image carries it, and its
// untouched reference copy.

#include "koptions-def.h"

#ifndef KOPTS_MAGIC
#define KOPTS_MAGIC Qz_kernel_options::Magic
#endif
#ifndef KOPTS_VERSION
#define KOPTS_VERSION Qz_kernel_options::Version_current
#endif

enum : unsigned
{
  Kopts_page_size = 0x1000,
  // The loader must hand this on as the image has it.
  Kopts_core_spin_addr_lo = 0xC0DE5B1D,
  Kopts_core_spin_addr_hi = 0x5B1DC0DE,
  // Fill of the page behind the record: a loader writing past the record
  // changes it.
  Kopts_tail_fill = 0xC5,
};

struct Kopts_page
{
  Qz_kernel_options::Options opts;
  unsigned char tail[Kopts_page_size - sizeof(Qz_kernel_options::Options)];
};

static_assert(sizeof(Kopts_page) == Kopts_page_size, "options page size");

extern Kopts_page kopts_page;
extern Kopts_page const kopts_reference;

// Fields the loader fills from the kernel command line and the platform.
bool kopts_byte_may_change(unsigned offset);

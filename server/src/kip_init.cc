// Filling the kernel info page, and the KIP's version and feature strings.

#include "kip_init.h"

#include <stdio.h>
#include <string.h>

#include "align.h"
#include "kassert.h"
#include "phys_mem.h"
#include "support.h"


using Qz::Kip::Mem_desc;

namespace {

enum : qz_addr_t { Kib_mask = 0x3ff };

// The platform name of the build, as the kernel reads it in the KIP.
char const Platform_name[] = "rpi";

// A RAM entry as whole 1 KiB blocks inside it; false if it holds none (its
// rounded bounds would otherwise wrap into a descriptor claiming everything
// above it).
bool ram_blocks(Region const &r, qz_addr_t *start, qz_addr_t *end)
{
  // 64-bit, so that rounding up near 4 GiB cannot wrap.
  unsigned long long s = round_up<unsigned long long>((qz_addr_t)r.begin(), 10);
  unsigned long long e = round_down<unsigned long long>((qz_addr_t)r.end() + 1ULL, 10);
  if (s >= e)
    return false;
  *start = (qz_addr_t)s;
  *end = (qz_addr_t)(e - 1);
  return true;
}

// The descriptor kind of a region; false for regions the kernel is not told
// about.
bool region_desc_type(Region const &r, Mem_desc::Mem_type *t, unsigned *sub)
{
  *sub = 0;
  switch (r.type())
    {
    case Region::No_mem:
    case Region::Boot:
    case Region::Ram:
      return false;
    case Region::Kernel: *t = Mem_desc::Reserved; return true;
    case Region::Sigma0: *t = Mem_desc::Dedicated; return true;
    case Region::Root:   *t = Mem_desc::Bootloader; break;
    case Region::Arch:   *t = Mem_desc::Arch; break;
    case Region::Info:   *t = Mem_desc::Info; break;
    default:             *t = Mem_desc::Reserved; return true;
    }
  *sub = r.sub_type();
  return true;
}

unsigned count_descriptors(Region_list const *ram, Region_list const *regions)
{
  unsigned n = 0;
  qz_addr_t s, e;
  for (Region const *r = ram->begin(); r != ram->end(); ++r)
    if (ram_blocks(*r, &s, &e))
      ++n;

  Mem_desc::Mem_type t;
  unsigned sub;
  for (Region const *r = regions->begin(); r != regions->end(); ++r)
    if (region_desc_type(*r, &t, &sub))
      ++n;
  return n;
}

}

void
init_kip(qz_kernel_info_t *kip, boot_info_t *bi, qzutil_qzmod_info *mbi,
         Region_list *ram, Region_list *regions,
         Kip_descriptor_area const &area)
{
  qz_kernel_info_t *qzi = kip;
  if ((qzi->version & Qz_KIP_VERSION_MORVEK_MASK) != Qz_KIP_VERSION_MORVEK)
    panic("cannot load kernels other than Morvek");

  Mem_desc *md = reinterpret_cast<Mem_desc *>(
    reinterpret_cast<char *>(qzi) + (qzi->mem_info >> 16));
  assert((unsigned long)md - (unsigned long)qzi >= sizeof(*qzi));
  check_kip_descriptor_area(area);

  // The kernel sized the area; writing past it would hit its other data.
  unsigned slots = qzi->mem_info & 0xffff;
  unsigned needed = count_descriptors(ram, regions);
  if (needed > slots)
    panic("KIP memory descriptor area too small: %u descriptors needed, "
          "%u slots", needed, slots);

  for (Region const *r = ram->begin(); r != ram->end(); ++r)
    {
      qz_addr_t s, e;
      if (ram_blocks(*r, &s, &e))
        (md++)->set(s, e, Mem_desc::Conventional, 0);
    }

  for (Region const *r = regions->begin(); r != regions->end(); ++r)
    {
      Mem_desc::Mem_type t;
      unsigned sub;
      if (!region_desc_type(*r, &t, &sub))
        continue;
      // Whole 1 KiB blocks around the region, up to the block of its last
      // byte.
      (md++)->set(round_down<qz_addr_t>((qz_addr_t)r->begin(), 10),
                  (qz_addr_t)r->end() | Kib_mask, t, sub);
    }

  qzi->user_ptr = phys_addr(mbi);

  qzi->sigma0_eip = bi->sigma0_start;
  printf("  Sigma0 config    ip:%08lx sp:%08lx\n",
         (unsigned long)qzi->sigma0_eip, (unsigned long)qzi->sigma0_esp);

  qzi->root_eip = bi->roottask_start;
  printf("  Roottask config  ip:%08lx sp:%08lx\n",
         (unsigned long)qzi->root_eip, (unsigned long)qzi->root_esp);

  char *name = qzi->platform_info.name;
  strncpy(name, Platform_name, sizeof(qzi->platform_info.name) - 1);
  name[sizeof(qzi->platform_info.name) - 1] = 0;
}

char const *
qz_kip_version_string(qz_kernel_info_t const *kip)
{
  return reinterpret_cast<char const *>(kip)
         + 16 * kip->offset_version_strings;
}

bool
qz_kip_kernel_has_feature(qz_kernel_info_t const *kip, char const *name)
{
  char const *s = qz_kip_version_string(kip);
  // The version text comes first, the features follow; "" ends the list.
  for (s += strlen(s) + 1; *s; s += strlen(s) + 1)
    if (!strcmp(s, name))
      return true;
  return false;
}

/*
 * Keeps a bounded copy of the leading descriptor slots and answers whether a span lies wholly
 * inside one RAM entry.
 */
#include "mem_map.h"

void Mem_map::read(Qz::Kip::Mem_desc const volatile *slots, unsigned count)
{
  n = 0;
  for (unsigned i = 0; i < count && n < Max; ++i)
    {
      qz_uint32_t l = slots[i]._l, h = slots[i]._h;
      if (l == 0 && h == 0)
        break;
      d[n++] = Range{ l & ~0x3ffU, h, Qz::Kip::Mem_desc::Mem_type(l & 0xf) };
    }
}

bool Mem_map::is_ram(qz_uint32_t addr, qz_uint32_t size) const
{
  if (size == 0)
    size = 1;
  // Inclusive and 64 bits wide: 0xfffffc00 with size 0x800 ends at 0x1000003ff instead of
  // wrapping.
  qz_uint64_t last = qz_uint64_t(addr) + size - 1;
  for (unsigned i = 0; i < n; ++i)
    if (d[i].type == Qz::Kip::Mem_desc::Conventional
        && addr >= d[i].start && last <= d[i].end)
      return true;
  return false;
}

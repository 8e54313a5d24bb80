#pragma once
// The memory descriptors as the loader left them in the KIP: the verifier
// reads memory only where a Conventional descriptor says there is RAM, so a
// broken hand-over gives a report line, not a fault.

#include "kip.h"

struct Mem_map
{
  enum { Max = 104 };  // at least the KIP's descriptor slots

  struct Range { qz_uint32_t start, end; Qz::Kip::Mem_desc::Mem_type type; };

  Range d[Max];
  unsigned n = 0;

  // The leading descriptors in use (the loader fills slots from the first;
  // an unused slot is all zero, which no written descriptor can be).
  void read(Qz::Kip::Mem_desc const volatile *slots, unsigned count);
  bool is_ram(qz_uint32_t addr, qz_uint32_t size) const;
};

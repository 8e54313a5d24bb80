#pragma once
// The free-running system timer of the BCM2835 family (1 MHz), which
// bounds the waits on the firmware and on the GPIO pads and counts the
// serial boot's.

#include "io_regblock.h"
#include "types.h"

// The counter's low word, relative to the SoC's peripheral base.
enum : qz_addr_t { Systimer_clo = 0x3004 };

// Microseconds, wrapping at 2^32.
inline qz_uint32_t systimer_now(qz_addr_t soc_base)
{
  return Qz::Io_register_block_mmio(soc_base + Systimer_clo)
    .read<unsigned int>(0);
}

// Over once the timer has advanced by limit_us since the start (modulo
// 2^32, so a counter that wraps meanwhile changes nothing).
class Systimer_deadline
{
public:
  Systimer_deadline(qz_addr_t soc_base, qz_uint32_t limit_us)
  : _base(soc_base), _limit(limit_us), _start(systimer_now(soc_base))
  {}

  bool passed() const { return systimer_now(_base) - _start >= _limit; }

private:
  qz_addr_t _base;
  qz_uint32_t _limit;
  qz_uint32_t _start;
};

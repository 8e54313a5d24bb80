#pragma once
// The free-running system timer of the BCM2835 family (1 MHz), which
// bounds the waits on the firmware and on the GPIO pads.

#include "io_regblock.h"
#include "types.h"

// Over once the timer has advanced by limit_us since the start (modulo
// 2^32, so a counter that wraps meanwhile changes nothing).
class Systimer_deadline
{
public:
  // The counter's low word, relative to the SoC's peripheral base.
  enum : qz_addr_t { Systimer_clo = 0x3004 };

  Systimer_deadline(qz_addr_t soc_base, qz_uint32_t limit_us)
  : _timer(soc_base + Systimer_clo), _limit(limit_us), _start(now())
  {}

  bool passed() const { return now() - _start >= _limit; }

private:
  qz_uint32_t now() const { return _timer.read<unsigned int>(0); }

  Qz::Io_register_block_mmio _timer;
  qz_uint32_t _limit;
  qz_uint32_t _start;
};

#pragma once
// Polled transmit-only console on the UART the options page describes,
// taken as the loader chose it: a PL011, or the mini UART (16550 registers,
// `reg_shift` apart) when the address has the mini UART's place in the
// peripheral block. Also the machine's end: the watchdog reset.

#include "koptions-def.h"
#include "types.h"

class Console
{
public:
  enum Kind { Pl011, Mini_uart };

  Console(Kind kind, qz_addr_t base, unsigned reg_shift)
  : _kind(kind), _base(base), _shift(reg_shift) {}

  void putc(char c);
  void write(char const *s);
  // Waits until the last byte has left the transmitter.
  void drain();
  [[noreturn]] void reset_machine();

  Kind kind() const { return _kind; }
  qz_addr_t base() const { return _base; }

private:
  qz_addr_t peripheral_base() const;
  // The address of 16550 register index i.
  qz_addr_t reg(unsigned i) const { return _base + (i << _shift); }

  Kind _kind;
  qz_addr_t _base;
  unsigned _shift;
};

// The console the options page describes; should that description be
// unusable (no 32-bit address), the one the SoC generation (MIDR) implies.
Console make_console(qz_uint32_t midr,
                     Qz_kernel_options::Uart const volatile &desc);

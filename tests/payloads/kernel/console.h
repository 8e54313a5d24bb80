#pragma once
// Polled transmit-only console on the UART the options page describes:
// the PL011 on BCM2835/BCM2836, the mini UART (16550 registers, 4 bytes
// apart) on BCM2837/BCM2711. Also the machine's end: the watchdog reset.

#include "types.h"

class Console
{
public:
  enum Kind { Pl011, Mini_uart };

  Console(Kind kind, qz_addr_t base) : _kind(kind), _base(base) {}

  void putc(char c);
  void write(char const *s);
  // Waits until the last byte has left the transmitter.
  void drain();
  [[noreturn]] void reset_machine();

  Kind kind() const { return _kind; }
  qz_addr_t base() const { return _base; }

private:
  qz_addr_t peripheral_base() const;

  Kind _kind;
  qz_addr_t _base;
};

// The console for this CPU: the UART the options page names, or, should
// that description be unusable, the one the SoC generation implies.
Console make_console(qz_uint32_t midr, qz_uint64_t kopts_base_address);

/*
 * Prints text by polling either a PL011 or a mini UART, and ends the run with a watchdog reset.
 * make_console settles the kind and register base once; putc, drain and peripheral_base then
 * branch on that kind. write feeds putc one character at a time, and reset_machine drains the
 * transmitter first so that the last text gets out before the SoC restarts.
 */
#include "console.h"
#include "cpu.h"

namespace {

enum : qz_addr_t
{
  Pl011_offset = 0x201000,      // from the peripheral base
  Mini_uart_offset = 0x215040,
  // The bits of an address below the peripheral bases, which tell the
  // mini UART's registers (0x215040) from the PL011's (0x201000).
  Offset_mask = 0xfffff,

  Pl011_dr = 0x00,
  Pl011_fr = 0x18,
  Pl011_fr_busy = 1 << 3,
  Pl011_fr_txff = 1 << 5,

  // 16550 register indexes
  Mini_thr = 0,
  Mini_lsr = 5,
  Mini_lsr_thre = 1 << 5,
  Mini_lsr_temt = 1 << 6,

  Pm_rstc = 0x10001c,
  Pm_wdog = 0x100024,
  Pm_password = 0x5a000000,
  Pm_rstc_wrcfg_mask = 0x30,
  Pm_rstc_wrcfg_full_reset = 0x20,
};

// Without a usable description: BCM2835/BCM2836 have a PL011 console, the
// Cortex-A53/A72 SoCs the mini UART.
Console::Kind kind_for(qz_uint32_t midr)
{
  return ((midr >> 12) & 0xf) == 0xd ? Console::Mini_uart : Console::Pl011;
}

} // namespace

Console make_console(qz_uint32_t midr,
                     Qz_kernel_options::Uart const volatile &desc)
{
  qz_uint64_t base = desc.base_address;
  if (base != 0 && base < 0x100000000ULL)
    {
      // A base of 0x3f215040 leaves 0x15040 under the mask and selects the mini UART; 0x3f201000
      // leaves 0x01000 and selects the PL011.
      bool mini = (base & Offset_mask) == (Mini_uart_offset & Offset_mask);
      return Console(mini ? Console::Mini_uart : Console::Pl011,
                     qz_addr_t(base), mini ? desc.reg_shift : 0);
    }
  Console::Kind kind = kind_for(midr);
  bool mini = kind == Console::Mini_uart;
  return Console(kind, peripheral_base_for(midr)
                       + (mini ? Mini_uart_offset : Pl011_offset),
                 mini ? 2 : 0);
}

void Console::putc(char c)
{
  if (_kind == Pl011)
    {
      while (mmio_read32(_base + Pl011_fr) & Pl011_fr_txff)
        ;
      mmio_write32(_base + Pl011_dr, (unsigned char)c);
    }
  else
    {
      while (!(mmio_read32(reg(Mini_lsr)) & Mini_lsr_thre))
        ;
      mmio_write32(reg(Mini_thr), (unsigned char)c);
    }
}

void Console::write(char const *s)
{
  for (; *s; ++s)
    {
      if (*s == '\n')
        putc('\r');
      putc(*s);
    }
}

void Console::drain()
{
  // The flags putc polls only promise room for one more byte; BUSY and TEMT also cover bytes still
  // queued or being shifted out.
  if (_kind == Pl011)
    while (mmio_read32(_base + Pl011_fr) & Pl011_fr_busy)
      ;
  else
    while (!(mmio_read32(reg(Mini_lsr)) & Mini_lsr_temt))
      ;
}

qz_addr_t Console::peripheral_base() const
{
  // Relies on _base lying at its kind's standard offset: 0x3f201000 - 0x201000 = 0x3f000000.
  return _base - (_kind == Pl011 ? Pl011_offset : Mini_uart_offset);
}

void Console::reset_machine()
{
  drain();
  qz_addr_t pm = peripheral_base();
  // The power management block ignores writes without the password in the top byte, so both writes
  // carry it.
  mmio_write32(pm + Pm_wdog, Pm_password | 8);
  qz_uint32_t rstc = mmio_read32(pm + Pm_rstc);
  mmio_write32(pm + Pm_rstc, (rstc & ~Pm_rstc_wrcfg_mask)
                             | Pm_password | Pm_rstc_wrcfg_full_reset);
  for (;;)
    ;
}

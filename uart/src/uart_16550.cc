#include "uart_16550.h"

namespace {

enum : unsigned char
{
  LCR_DLAB = 0x80,          // divisor latch access
  MCR_DTR = 0x01,
  MCR_RTS = 0x02,
  MCR_OUT1 = 0x04,
  FCR_ENABLE = 0x01,
  IER_RX_DATA = 0x01,
  IER_ENABLES = 0x0f,       // the four interrupt enables of a 16550
};

}

namespace Qz {

bool Uart_16550::startup(Io_register_block const *regs)
{
  _regs = regs;
  reg(IER, _ier_bits);
  reg(MCR, _mcr_bits | MCR_DTR | MCR_RTS);
  reg(FCR, _fcr_bits | FCR_ENABLE);
  reg(LCR, MODE_8N1);

  // Reading these clears pending modem-status, interrupt, receive and
  // line-status conditions; the values do not matter.
  reg(MSR);
  reg(IIR);
  reg(TRB);
  reg(LSR);

  // Whatever arrived before us is stale. A line that keeps delivering must
  // not stop the boot, hence the bound.
  Poll_timeout_counter i(Rx_drain_polls);
  while (i.test(reg(LSR) & LSR_DR))
    reg(TRB);

  return true;
}

void Uart_16550::shutdown()
{
  reg(MCR, MCR_RTS | MCR_OUT1);
  reg(FCR, 0);
  reg(LCR, 0);
  reg(IER, 0);
}

unsigned long Uart_16550::latch_for(Variant v, unsigned long base_rate,
                                    Baud_rate r)
{
  unsigned long n = base_rate / r;
  if (v == Variant::Ns16550)
    return n;
  if (n == 0)
    return 0;
  // Of the rates base/n >= r and base/(n+1) < r the nearer: base/(n+1)
  // where r - base/(n+1) < base/n - r, that is where
  // 2 r n (n+1) < base (2n+1).
  unsigned long long b = base_rate, k = n;
  bool up = 2ULL * r * k * (k + 1) < b * (2 * k + 1);
  return up ? n : n - 1;
}

bool Uart_16550::change_mode(Transfer_mode m, Baud_rate r)
{
  unsigned char lcr = reg(LCR);
  if (r != BAUD_NC && _base_rate)
    {
      // The latch is 16 bits wide; a larger quotient keeps its low bits.
      unsigned short divisor = latch_for(_variant, _base_rate, r);
      reg(LCR, lcr | LCR_DLAB);
      reg(BRD_LOW, divisor & 0xff);
      reg(BRD_HIGH, divisor >> 8);
      reg(LCR, lcr);
    }

  // Bit 7 of m would open the divisor latch; it is not part of a format.
  if (m != MODE_NC)
    reg(LCR, m & 0x7f);

  return true;
}

bool Uart_16550::enable_rx_irq(bool enable)
{
  unsigned char ier = reg(IER);
  bool previous = ier & IER_RX_DATA;
  if (enable)
    ier |= IER_RX_DATA;
  else
    ier &= ~IER_RX_DATA;
  reg(IER, ier);
  return previous;
}

int Uart_16550::char_avail() const
{
  return reg(LSR) & LSR_DR;
}

int Uart_16550::tx_avail() const
{
  return reg(LSR) & LSR_THRE;
}

void Uart_16550::wait_tx_done() const
{
  Poll_timeout_counter i(Tx_done_polls);
  while (i.test(!(reg(LSR) & LSR_TSRE)))
    ;
}

void Uart_16550::out_char(char c) const
{
  reg(TRB, c);
}

// Interrupts stay off while the byte is fetched, and come back as they were.
int Uart_16550::get_char(bool blocking) const
{
  if (!blocking && !char_avail())
    return -1;

  unsigned char old_ier = reg(IER);
  reg(IER, old_ier & ~IER_ENABLES);
  while (!char_avail())
    ;
  int c = reg(TRB);
  reg(IER, old_ier);
  return c;
}

int Uart_16550::write(char const *s, unsigned long count, bool blocking) const
{
  unsigned char old_ier = reg(IER);
  reg(IER, old_ier & ~IER_ENABLES);
  int res = generic_write<Uart_16550>(s, count, blocking);
  reg(IER, old_ier);
  return res;
}

}

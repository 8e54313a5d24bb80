#include "uart_pl011.h"

namespace {

enum : unsigned long
{
  UART011_ECR  = 0x04,
  UART011_IBRD = 0x24,
  UART011_FBRD = 0x28,
  UART011_LCRH = 0x2c,
  UART011_CR   = 0x30,
  UART011_IMSC = 0x38,
  UART011_MIS  = 0x40,
  UART011_ICR  = 0x44,
};

enum : unsigned
{
  UART01x_LCRH_PEN    = 0x02,
  UART01x_LCRH_FEN    = 0x10,
  UART01x_LCRH_WLEN_8 = 0x60,

  UART01x_CR_UARTEN = 0x001,
  UART011_CR_LBE    = 0x080,
  UART011_CR_TXE    = 0x100,
  UART011_CR_RXE    = 0x200,

  UART011_RXIM = 0x010,
  UART011_TXIM = 0x020,
  UART011_RTIM = 0x040,
  UART011_FEIM = 0x080,
  UART011_PEIM = 0x100,
  UART011_BEIM = 0x200,
  UART011_OEIM = 0x400,

  UART011_RXIS = 0x10,
  UART011_RTIS = 0x40,
  UART011_RXIC = 0x10,
  UART011_RTIC = 0x40,
};

// Writing ones to ICR clears the corresponding pending interrupts.
unsigned const All_interrupts = 0xffff;
// Writing anything to ECR clears the receive error flags.
unsigned const Clear_rx_errors = 0xff;

}

namespace Qz {

// The PL011 takes no change of its divisor or line format while enabled:
// what it still holds sent first (bounded; with UARTEN clear its FIFO
// would never drain), then off, and the transmit FIFO flushed by turning
// the FIFOs off.
void Uart_pl011::stop_for_programming()
{
  wait_tx_done();
  _regs->write<unsigned int>(UART011_CR, 0);
  _regs->write<unsigned int>(UART011_LCRH, UART01x_LCRH_WLEN_8);
}

bool Uart_pl011::startup(Io_register_block const *regs)
{
  _regs = regs;
  stop_for_programming();
  if (_freq)
    {
      set_rate(Default_baud);
      // 8N1 with the FIFOs off, as before; the write latches the divisor.
      _regs->write<unsigned int>(UART011_LCRH, UART01x_LCRH_WLEN_8);
    }
  _regs->write<unsigned int>(UART011_IMSC, 0);
  _regs->write<unsigned int>(UART011_CR,
                             UART01x_CR_UARTEN | UART011_CR_TXE
                             | UART011_CR_RXE);
  return true;
}

void Uart_pl011::shutdown()
{
  _regs->write<unsigned int>(UART011_IMSC, 0);
  _regs->write<unsigned int>(UART011_ICR, All_interrupts);
  _regs->write<unsigned int>(UART011_CR, 0);
}

// The divisor freq / (16 * r) in units of 1/64, truncated: FBRD takes the
// six fraction bits, IBRD the rest. Only a following LCRH write makes the
// PL011 take it, which both callers do.
void Uart_pl011::set_rate(Baud_rate r)
{
  unsigned fi_val = _freq * 4 / r;
  _regs->write<unsigned int>(UART011_FBRD, fi_val & 0x3f);
  _regs->write<unsigned int>(UART011_IBRD, fi_val >> 6);
}

// Only 8N1 exists for this driver; m is not looked at.
bool Uart_pl011::change_mode(Transfer_mode, Baud_rate r)
{
  unsigned old_cr = _regs->read<unsigned int>(UART011_CR);
  stop_for_programming();
  if (_freq)
    set_rate(r);
  _regs->write<unsigned int>(UART011_LCRH,
                             UART01x_LCRH_WLEN_8 | UART01x_LCRH_FEN);
  _regs->write<unsigned int>(UART011_CR, old_cr);
  return true;
}

bool Uart_pl011::enable_rx_irq(bool enable)
{
  unsigned const mask = UART011_RXIM | UART011_RTIM;

  _regs->write<unsigned int>(UART011_ICR, All_interrupts & ~mask);
  _regs->write<unsigned int>(UART011_ECR, Clear_rx_errors);
  unsigned imsc = _regs->read<unsigned int>(UART011_IMSC);
  if (enable)
    imsc |= mask;
  else
    imsc &= ~mask;
  _regs->write<unsigned int>(UART011_IMSC, imsc);
  return true;
}

int Uart_pl011::char_avail() const
{
  return !(_regs->read<unsigned int>(UART01x_FR) & UART01x_FR_RXFE);
}

int Uart_pl011::tx_avail() const
{
  return !(_regs->read<unsigned int>(UART01x_FR) & UART01x_FR_TXFF);
}

void Uart_pl011::wait_tx_done() const
{
  Poll_timeout_counter i(Tx_done_polls);
  while (i.test(_regs->read<unsigned int>(UART01x_FR) & UART01x_FR_BUSY))
    ;
}

void Uart_pl011::out_char(char c) const
{
  _regs->write<unsigned int>(UART01x_DR, static_cast<unsigned char>(c));
}

// The whole DR word goes to the caller: besides the character in bits 0-7
// it carries the framing, parity, break and overrun flags of that character.
int Uart_pl011::get_char(bool blocking) const
{
  while (!char_avail())
    if (!blocking)
      return -1;

  int c = _regs->read<unsigned int>(UART01x_DR);
  _regs->write<unsigned int>(UART011_ECR, Clear_rx_errors);
  return c;
}

int Uart_pl011::write(char const *s, unsigned long count, bool blocking) const
{
  return generic_write<Uart_pl011>(s, count, blocking);
}

}

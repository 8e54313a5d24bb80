#pragma once
// Driver for the PL011 UART, the console of the BCM2835 and BCM2836 boards.
// Expects a register block with shift 0: register numbers are byte offsets.

#include "uart_base.h"

namespace Qz {

class Uart_pl011 : public Uart
{
public:
  enum { Default_baud = 115200 };

  // The data and flag registers with the flags, which the board's reports
  // that run without a driver read too.
  enum : unsigned long
  {
    UART01x_DR = 0x00,
    UART01x_FR = 0x18,
  };

  enum : unsigned
  {
    UART01x_FR_BUSY = 0x08,
    UART01x_FR_RXFE = 0x10,
    UART01x_FR_TXFF = 0x20,
  };

  // Polls wait_tx_done spends on a busy transmitter: over 3 ms (a poll is
  // a register read, more than a nanosecond), in which a full 16-byte FIFO
  // and the shift register empty at 57600 baud and up.
  enum : unsigned { Tx_done_polls = 3000000 };

  // freq is the UART reference clock in Hz; 0 means unknown, and then the
  // baud-rate divisor is never touched.
  constexpr explicit Uart_pl011(unsigned freq) : _freq(freq) {}

  bool startup(Io_register_block const *regs) override;
  void shutdown() override;
  bool change_mode(Transfer_mode m, Baud_rate r) override;
  int get_char(bool blocking) const override;
  int char_avail() const override;
  int write(char const *s, unsigned long count, bool blocking) const override;
  bool enable_rx_irq(bool enable) override;

  // For generic_write.
  int tx_avail() const;
  void wait_tx_done() const;
  void out_char(char c) const;

private:
  void stop_for_programming();
  void set_rate(Baud_rate r);

  unsigned _freq;
};

}

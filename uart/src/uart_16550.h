#pragma once
// Driver for UARTs with the 16550 register set: eight 8-bit registers and a
// divisor latch behind LCR bit 7. On the Raspberry Pi 3 and 4 it drives the
// mini UART, whose registers lie four bytes apart (register block shift 2)
// and are 32-bit words of the AUX block, with a latch of its own meaning.

#include "uart_base.h"

namespace Qz {

class Uart_16550 : public Uart
{
public:
  // Register indexes; the divisor latch shares 0 and 1 with TRB and IER.
  enum Registers : unsigned long
  {
    TRB      = 0,
    BRD_LOW  = 0,
    IER      = 1,
    BRD_HIGH = 1,
    IIR      = 2,
    FCR      = 2,
    LCR      = 3,
    MCR      = 4,
    LSR      = 5,
    MSR      = 6,
    SPR      = 7,
  };

  enum Register_value_lsr
  {
    LSR_DR   = 0x01,
    LSR_THRE = 0x20,
    LSR_TSRE = 0x40,
  };

  // An LCR value is the OR of one data, one parity and one stop value.
  enum : unsigned
  {
    DAT_5 = 0, DAT_6 = 1, DAT_7 = 2, DAT_8 = 3,
    PAR_NONE = 0x00, PAR_ODD = 0x08, PAR_EVEN = 0x18,
    STOP_1 = 0x00, STOP_2 = 0x04,

    MODE_8N1 = DAT_8 | PAR_NONE | STOP_1,
    MODE_7E1 = DAT_7 | PAR_EVEN | STOP_1,

    // Above every LCR value and line speed: leave that setting alone.
    MODE_NC = 0x1000000,
    BAUD_NC = 0x1000000,

    Base_rate_x86 = 115200,
    Base_rate_pxa = 921600,
  };

  enum : unsigned
  {
    // Polls wait_tx_done spends until the transmitter is empty: over 5 ms
    // (a poll is a register read, more than a nanosecond), in which a full
    // 16-byte FIFO and the shift register empty at 38400 baud and up.
    Tx_done_polls = 5000000,
    // Bytes startup() drains from the receiver at most. At 115200 baud that
    // is over seven minutes of input, so only a data-ready flag that never
    // clears ends the drain at the bound.
    Rx_drain_polls = 5000000,
  };

  // How the registers are reached and what the divisor latch holds.
  // Ns16550: byte accesses, and a latch of base_rate / speed. Mini_uart
  // (BCM2835 family): 32-bit accesses, as its AUX block takes them (the
  // value in the low byte), and a latch of divisor - 1, since it runs at
  // base_rate / (latch + 1).
  enum class Variant : unsigned char { Ns16550, Mini_uart };

  // base_rate is the speed a divisor of 1 gives; 0 means unknown, and then
  // the divisor is never written. init_flags is kept but not consulted.
  constexpr Uart_16550(unsigned long base_rate, unsigned char init_flags,
                       unsigned char ier_bits, unsigned char mcr_bits,
                       unsigned char fcr_bits,
                       Variant variant = Variant::Ns16550)
  : _base_rate(base_rate), _init_flags(init_flags), _mcr_bits(mcr_bits),
    _ier_bits(ier_bits), _fcr_bits(fcr_bits), _variant(variant)
  {}

  // The latch value for speed r (not 0), before it is cut to the latch's
  // 16 bits: base_rate / r, truncated, for a 16550; for the mini UART the
  // one whose rate lies nearest to r.
  static unsigned long latch_for(Variant v, unsigned long base_rate,
                                 Baud_rate r);

  bool startup(Io_register_block const *regs) override;
  void shutdown() override;
  bool change_mode(Transfer_mode m, Baud_rate r) override;
  int get_char(bool blocking) const override;
  int char_avail() const override;
  int write(char const *s, unsigned long count, bool blocking) const override;
  // Returns whether the receive interrupt was on before the call.
  bool enable_rx_irq(bool enable) override;

  // For generic_write.
  int tx_avail() const;
  void wait_tx_done() const;
  void out_char(char c) const;

private:
  unsigned char reg(Registers r) const
  {
    if (_variant == Variant::Mini_uart)
      return _regs->read<unsigned int>(r);
    return _regs->read<unsigned char>(r);
  }
  void reg(Registers r, unsigned char v) const
  {
    if (_variant == Variant::Mini_uart)
      _regs->write<unsigned int>(r, v);
    else
      _regs->write<unsigned char>(r, v);
  }

  unsigned long _base_rate;
  [[maybe_unused]] unsigned char _init_flags;  // kept, consulted by nothing
  unsigned char _mcr_bits;
  unsigned char _ier_bits;
  unsigned char _fcr_bits;
  Variant _variant;
};

}

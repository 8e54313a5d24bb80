#pragma once
// Device models of the Raspberry Pi peripherals the loader drives, for the
// simulated bus (board_sim_bus.h): the mini UART with its 16550 register
// set, the PL011, the VideoCore mailbox and the power manager's watchdog.

#include <deque>
#include <string>
#include <vector>

#include "board_sim_bus.h"

// 16550 semantics: registers `stride` bytes apart, divisor latch under LCR
// bit 0x80. The transmitter is always idle (LSR THRE and TSRE); received
// bytes come from `rx`.
class Mini_uart_sim : public Mmio_device
{
public:
  enum { Lcr_dlab = 0x80, Lsr_dr = 0x01, Lsr_thre = 0x20, Lsr_tsre = 0x40 };

  explicit Mini_uart_sim(unsigned long base, unsigned stride = 4)
  : Mmio_device(base, 8 * stride), _stride(stride) {}

  unsigned long long read(unsigned long offset, unsigned width) override;
  void write(unsigned long offset, unsigned width,
             unsigned long long value) override;

  unsigned divisor() const { return dll | dlm << 8; }

  unsigned char ier = 0, lcr = 0, mcr = 0, fcr = 0, scr = 0;
  unsigned char dll = 0, dlm = 0;
  std::deque<unsigned char> rx;
  std::string tx;

private:
  unsigned _stride;
};

// FR and DR of the PL011; every other register reads back what was
// written. Transmission is instant, so FR never reports busy or full.
class Pl011_sim : public Mmio_device
{
public:
  enum
  {
    Dr = 0x00, Fr = 0x18,
    Fr_busy = 0x08, Fr_rxfe = 0x10, Fr_txff = 0x20,
  };

  explicit Pl011_sim(unsigned long base) : Mmio_device(base, 0x1000) {}

  unsigned long long read(unsigned long offset, unsigned width) override;
  void write(unsigned long offset, unsigned width,
             unsigned long long value) override;

  std::deque<unsigned char> rx;
  std::string tx;

private:
  unsigned _regs[0x1000 / 4] = {};
};

// The VideoCore side of the mailbox. A word written to Mbox1_write names a
// message in (host) memory and a channel; on the property channel (8) the
// model answers ARM memory and board revision requests in that message.
// Every word is queued back for Mbox0_read; messages on other channels
// stay as they were, so they read as unanswered requests.
class Vc_mailbox_sim : public Mmio_device
{
public:
  enum
  {
    Mbox0_read = 0x00, Mbox0_status = 0x18, Mbox1_write = 0x20,
    Mbox_empty = 0x40000000,
  };

  enum : unsigned
  {
    Tag_board_revision = 0x00010002,
    Tag_arm_memory     = 0x00010005,
    Code_success       = 0x80000000,
    Code_error         = 0x80000001,
  };

  enum class Mode
  {
    Answer,          // answer every request
    Foreign_first,   // queue an answer to some other message before each
    Fail,            // report an error and leave the values alone
  };

  explicit Vc_mailbox_sim(unsigned long peripheral_base)
  : Mmio_device(peripheral_base + 0xB880, 0x40) {}

  unsigned long long read(unsigned long offset, unsigned width) override;
  void write(unsigned long offset, unsigned width,
             unsigned long long value) override;

  struct Request
  {
    unsigned word;            // as written to Mbox1_write
    unsigned msg[8];          // the message when it was written
  };

  Mode mode = Mode::Answer;
  // Status reads that still report an empty mailbox after each request.
  unsigned busy_polls = 0;
  unsigned ram_base = 0;
  unsigned ram_size = 0;
  unsigned board_rev = 0;

  std::vector<Request> requests;
  std::deque<unsigned> answers;
  // Answers to other messages queued before the real ones.
  std::vector<unsigned> foreign_answers;

private:
  void answer(unsigned *msg);

  unsigned _busy_left = 0;
};

// The power manager: records the writes to WDOG and RSTC. A write to RSTC
// arms the reset, which ends the run: it throws Reboot_called
// (test_platform.h).
class Pm_watchdog_sim : public Mmio_device
{
public:
  enum { Rstc = 0x1C, Wdog = 0x24 };

  explicit Pm_watchdog_sim(unsigned long peripheral_base)
  : Mmio_device(peripheral_base + 0x100000, 0x100) {}

  unsigned long long read(unsigned long offset, unsigned width) override;
  void write(unsigned long offset, unsigned width,
             unsigned long long value) override;

  unsigned rstc = 0;
  unsigned wdog = 0;
};

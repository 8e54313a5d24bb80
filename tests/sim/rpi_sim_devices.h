#pragma once
// Device models of the Raspberry Pi peripherals the loader drives, for the
// simulated bus (board_sim_bus.h): the AUX block with the mini UART and its
// 16550 register set, the PL011, the GPIO function selects, the system
// timer, the VideoCore mailbox and the power manager's watchdog.

#include <deque>
#include <string>
#include <vector>

#include "board_sim_bus.h"

// The AUX block (peripheral base + 0x215000): AUX_ENABLES at 0x04 and the
// mini UART's registers 4 bytes apart from 0x40 on, the 16550 set first
// (divisor latch under LCR bit 0x80), then CNTL. As on the SoC, the mini
// UART's registers read 0 and ignore writes while AUX_ENABLES bit 0 is
// clear, and nothing is sent while CNTL has the transmitter off (THRE and
// TSRE stay clear). Otherwise the transmitter is idle but for `busy_reads`
// reads of LSR, which show TSRE clear (bytes still leaving); received
// bytes come from `rx`.
class Mini_uart_sim : public Mmio_device
{
public:
  enum
  {
    Aux_enables = 0x04, Mu_first = 0x40, Mu_cntl = 8,
    Enable_mini_uart = 0x01, Cntl_rx = 0x01, Cntl_tx = 0x02,
    Lcr_dlab = 0x80, Lsr_dr = 0x01, Lsr_thre = 0x20, Lsr_tsre = 0x40,
  };

  explicit Mini_uart_sim(unsigned long aux_base)
  : Mmio_device(aux_base, Mu_first + 11 * 4) {}

  unsigned long long read(unsigned long offset, unsigned width) override;
  void write(unsigned long offset, unsigned width,
             unsigned long long value) override;

  unsigned divisor() const { return dll | dlm << 8; }

  // After a reset: the block off, receiver and transmitter enabled.
  unsigned enables = 0;
  unsigned char cntl = Cntl_rx | Cntl_tx;
  unsigned char ier = 0, lcr = 0, mcr = 0, fcr = 0, scr = 0;
  unsigned char dll = 0, dlm = 0;
  unsigned busy_reads = 0;
  std::deque<unsigned char> rx;
  std::string tx;

private:
  unsigned long long read_uart(unsigned reg);
  void write_uart(unsigned reg, unsigned char v);
};

// The GPIO function select registers GPFSEL0 to GPFSEL5 (peripheral base
// + 0x200000), three bits per pin, and the pull resistors: on the BCM2835
// to 2837 set by GPPUD clocked into the pins of GPPUDCLK0/1, on the
// BCM2711 in the GPIO_PUP_PDN_CNTRL registers (two bits per pin); the
// other SoC's pull registers do not exist (read 0, ignore writes), nor
// does any other register.
class Gpio_sim : public Mmio_device
{
public:
  enum
  {
    Gppud = 0x94, Gppudclk0 = 0x98, Gppudclk1 = 0x9C,
    Pup_pdn_cntrl0 = 0xE4, Pins = 58,
  };
  // The values are the BCM2711's codes.
  enum Pull : unsigned char { None = 0, Up = 1, Down = 2 };

  Gpio_sim(unsigned long peripheral_base, bool bcm2711);

  unsigned long long read(unsigned long offset, unsigned width) override;
  void write(unsigned long offset, unsigned width,
             unsigned long long value) override;

  unsigned function(unsigned pin) const
  { return (fsel[pin / 10] >> (pin % 10 * 3)) & 7; }
  void set_function(unsigned pin, unsigned fn)
  {
    unsigned shift = pin % 10 * 3;
    fsel[pin / 10] = (fsel[pin / 10] & ~(7u << shift)) | fn << shift;
  }

  Pull pull(unsigned pin) const { return pulls[pin]; }

  bool const bcm2711;
  unsigned fsel[6] = {};
  unsigned gppud = 0;
  // After a reset GPIO 14 and 15 are pulled down (as is every pin here).
  Pull pulls[Pins];
};

// The free-running system timer (peripheral base + 0x3000): the low
// counter word CLO advances by `step` microseconds with every read.
class Systimer_sim : public Mmio_device
{
public:
  enum { Clo = 0x04 };

  explicit Systimer_sim(unsigned long peripheral_base)
  : Mmio_device(peripheral_base + 0x3000, 0x20) {}

  unsigned long long read(unsigned long offset, unsigned width) override;
  void write(unsigned long, unsigned, unsigned long long) override {}

  unsigned clo = 0x12345;
  unsigned step = 1;
};

// FR and DR of the PL011; every other register reads back what was
// written. Transmission is instant: FR never reports the FIFO full, and
// busy only for the next `busy_reads` reads.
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

  unsigned busy_reads = 0;
  std::deque<unsigned char> rx;
  std::string tx;

private:
  unsigned _regs[0x1000 / 4] = {};
};

// The VideoCore side of the mailbox. A word written to Mbox1_write names a
// message in (host) memory and a channel; on the property channel (8) the
// model answers ARM memory, board revision and clock rate requests in that
// message, each tag with its response bit and the length of its answer. Every word is queued back for Mbox0_read; messages on other
// channels stay as they were, so they read as unanswered requests.
class Vc_mailbox_sim : public Mmio_device
{
public:
  enum
  {
    Mbox0_read = 0x00, Mbox0_status = 0x18, Mbox1_write = 0x20,
    Mbox1_status = 0x38,
    Mbox_empty = 0x40000000, Mbox_full = 0x80000000,
  };

  enum : unsigned
  {
    Tag_board_revision = 0x00010002,
    Tag_arm_memory     = 0x00010005,
    Tag_clock_rate     = 0x00030002,
    Clock_uart = 2, Clock_core = 4,
    Code_success       = 0x80000000,
    Code_error         = 0x80000001,
  };

  enum class Mode
  {
    Answer,          // answer every request
    Foreign_first,   // queue an answer to some other message before each
    Fail,            // report an error and leave the values alone (only
                     // for faulty_tag, if set)
    Silent,          // never answer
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
  // Reads of the write side's status that report it full, before each
  // request (~0u: for good).
  unsigned full_polls = 0;
  unsigned ram_base = 0;
  unsigned ram_size = 0;
  unsigned board_rev = 0;
  // The rates the firmware reports for the PL011's and the core clock; 0
  // as the firmware answers for a clock it does not know.
  unsigned uart_clock = 48000000;
  unsigned core_clock = 250000000;
  // The one tag that Mode::Fail and a set tag answer hit; 0: every tag.
  unsigned faulty_tag = 0;
  bool tag_answer_set = false;
  unsigned tag_answer = 0;

  // From now on the model writes `word` as the answer word (response bit
  // and length) of `tag` (0: of every tag) instead of its own, and answers
  // the values as usual.
  void set_tag_answer(unsigned tag, unsigned word)
  {
    faulty_tag = tag;
    tag_answer_set = true;
    tag_answer = word;
  }

  std::vector<Request> requests;
  std::deque<unsigned> answers;
  // Answers to other messages queued before the real ones.
  std::vector<unsigned> foreign_answers;

private:
  void answer(unsigned *msg);

  unsigned _busy_left = 0;
  unsigned _full_seen = 0;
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

// The console of the Raspberry Pi platform on simulated boards: the UART
// that GPIO 14 carries, or the SoC's own with the pins routed to it and its
// divisor from the firmware's clock; the AUX block; the kernel's
// description of the UART in use.

#include <cmath>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "koptions.h"
#include "platform.h"
#include "rpi_console.h"
#include "rpi_sim_board.h"
#include "support.h"
#include "test_platform.h"
#include "uart_base.h"

using testing::ElementsAreArray;

namespace {

enum Fn : unsigned { Input = 0, Output = 1, Alt0 = 4, Alt3 = 7, Alt5 = 2 };

// GPFSEL1 with GPIO 14 and 15 set to fn and GPIO 10 to 13 and 16 to 19 to
// functions that routing must leave alone.
unsigned gpfsel1_with(unsigned fn)
{
  return (01234567654 & ~(077u << 12)) | fn << 12 | fn << 15;
}

std::vector<Mmio_access> pl011_startup(unsigned long b, bool divisor)
{
  std::vector<Mmio_access> r = {
    mmio_read(b + 0x18, 4, 0x10),       // FR: idle, RX empty: drained
    mmio_write(b + 0x30, 4, 0),         // CR: off for the programming
    mmio_write(b + 0x2C, 4, 0x60),      // LCRH: FIFOs off, flushed
  };
  if (divisor)                      // 48 MHz * 4 / 115200 = 1666
    r.insert(r.end(), { mmio_write(b + 0x28, 4, 2),                 // FBRD
                        mmio_write(b + 0x24, 4, 26),                // IBRD
                        mmio_write(b + 0x2C, 4, 0x60) });           // LCRH
  r.insert(r.end(), {
    mmio_write(b + 0x38, 4, 0),         // IMSC: all masked
    mmio_write(b + 0x30, 4, 0x301),     // CR: UART, TX, RX on
  });
  return r;
}

// The mini UART in the AUX block's 32-bit words; latch is its divisor - 1.
std::vector<Mmio_access> mini_uart_startup(unsigned long b, unsigned latch)
{
  return {
    mmio_write(b + 0x04, 4, 0x08),      // IER
    mmio_write(b + 0x10, 4, 0x03),      // MCR: DTR, RTS
    mmio_write(b + 0x08, 4, 0x01),      // FCR: FIFOs on
    mmio_write(b + 0x0C, 4, 0x03),      // LCR: 8N1
    mmio_read(b + 0x18, 4, 0x00),       // MSR
    mmio_read(b + 0x08, 4, 0xC1),       // IIR
    mmio_read(b + 0x00, 4, 0x00),       // TRB
    mmio_read(b + 0x14, 4, 0x60),       // LSR
    mmio_read(b + 0x14, 4, 0x60),       // LSR: nothing to drain
    mmio_read(b + 0x0C, 4, 0x03),       // change_mode: LCR
    mmio_write(b + 0x0C, 4, 0x83),      // divisor latch open
    mmio_write(b + 0x00, 4, latch & 0xFF),
    mmio_write(b + 0x04, 4, latch >> 8),
    mmio_write(b + 0x0C, 4, 0x03),      // latch closed
    mmio_write(b + 0x0C, 4, 0x03),      // MODE_8N1
  };
}

// The mini UART's latch for 115200 baud at its base rate: the one whose
// rate, base / (latch + 1), lies nearest (270 at 31.25 MHz: 115314 Hz).
unsigned console_latch(unsigned base_baud)
{
  unsigned best = 0;
  auto error = [&](unsigned l) { return std::fabs(base_baud / (l + 1.0) - 115200); };
  for (unsigned l = 1; l <= 0xFFFF; ++l)
    if (error(l) < error(best))
      best = l;
  return best;
}

// The kernel's description of a SoC's UART, by the SoC's own values.
struct Uart_desc
{
  unsigned long base;
  unsigned irqno, base_baud, reg_shift;
};

struct Soc_uarts
{
  Rpi_soc const *soc;
  Uart_desc pl011, mini_uart;
};

Soc_uarts const socs[] = {
  { &bcm2835, { 0x20201000, 57, 0, 0 }, { 0x20215040, 29, 31250000, 2 } },
  { &bcm2836, { 0x3F201000, 57, 0, 0 }, { 0x3F215040, 29, 31250000, 2 } },
  { &bcm2837, { 0x3F201000, 57, 0, 0 }, { 0x3F215040, 29, 31250000, 2 } },
  // The PL011's interrupt in the GIC's numbering, as the mini UART's.
  { &bcm2711, { 0xFE201000, 153, 0, 0 }, { 0xFE215040, 125, 62500000, 2 } },
};

struct Choice_case
{
  Soc_uarts const *soc;
  unsigned gpio14;     // what the firmware left on GPIO 14 and 15
  bool mini_uart;      // the console the loader must take
  bool routed;         // and route the pins to
  char const *name;
};

std::ostream &operator << (std::ostream &os, Choice_case const &c)
{
  return os << c.name;
}

std::vector<Choice_case> choice_cases()
{
  std::vector<Choice_case> r;
  static std::vector<std::string> names;
  names.reserve(32);
  for (Soc_uarts const &s : socs)
    {
      bool table_mini = s.soc->mini_uart_console;
      struct { unsigned fn; char const *what; bool mini, routed; } const
        fns[] = {
          { Alt0, "Alt0", false, false },
          { Alt5, "Alt5", true, false },
          { Input, "Input", table_mini, true },
          { Output, "Output", table_mini, true },
          { Alt3, "Alt3", table_mini, true },
        };
      for (auto const &f : fns)
        {
          names.push_back(std::string(s.soc->name) + "_" + f.what);
          r.push_back({ &s, f.fn, f.mini, f.routed, names.back().c_str() });
        }
    }
  return r;
}

class Console_choice_test : public testing::TestWithParam<Choice_case> {};

// Firmware clocks that the SoCs' own values would not give.
unsigned const Uart_clock = 48000000;
unsigned const Core_clock = 400000000;

TEST_P(Console_choice_test, UartByGpio14ThenPinsClockAndDescription)
{
  Choice_case const &c = GetParam();
  in_fresh_process([&] {
    Rpi_board_sim board(*c.soc->soc);
    board.gpio.fsel[1] = gpfsel1_with(c.gpio14);
    board.mailbox.uart_clock = Uart_clock;
    board.mailbox.core_clock = Core_clock;

    Platform_base *p = rpi_platform();
    std::string out = capture_stdout([&] { p->init(); });
    EXPECT_EQ(out, "");

    // The pins: routed to the chosen UART, or left as they were; the
    // other pins of the register untouched either way.
    unsigned fn = c.routed ? (c.mini_uart ? Alt5 : Alt0) : c.gpio14;
    EXPECT_EQ(board.gpio.fsel[1], gpfsel1_with(fn));

    // The core clock drives the mini UART and is asked for on either kind
    // of pins; the PL011's clock only where the loader routed them.
    if (c.routed || c.mini_uart)
      {
        ASSERT_EQ(board.mailbox.requests.size(), 1u);
        EXPECT_EQ(board.mailbox.requests[0].msg[2], 0x00030002u);
        EXPECT_EQ(board.mailbox.requests[0].msg[5], c.mini_uart ? 4u : 2u);
      }
    else
      EXPECT_TRUE(board.mailbox.requests.empty());

    Uart_desc d = c.mini_uart ? c.soc->mini_uart : c.soc->pl011;
    unsigned base_baud = c.mini_uart ? Core_clock / 8 : d.base_baud;
    EXPECT_EQ(kuart.base_address, d.base);
    EXPECT_EQ(kuart.baud, 115200u);
    EXPECT_EQ(kuart.base_baud, base_baud);
    EXPECT_EQ(kuart.irqno, d.irqno);
    EXPECT_EQ(kuart.reg_shift, d.reg_shift);
    EXPECT_EQ(kuart.access_type, 2);
    EXPECT_EQ(kuart.variant, 0);
    EXPECT_EQ(kuart_flags, 0x700000u);

    if (c.mini_uart)
      {
        // Its registers answer only with the AUX block's enable bit set.
        EXPECT_EQ(board.mini_uart.enables & 1, 1u);
        EXPECT_EQ(board.mini_uart.cntl & 3, 3);
        EXPECT_THAT(Mmio_bus::log_of(d.base, 0x20),
                    ElementsAreArray(mini_uart_startup(d.base,
                                                       console_latch(base_baud))));
      }
    else
      {
        EXPECT_EQ(board.mini_uart.enables, 0u);
        EXPECT_THAT(Mmio_bus::log_of(d.base, 0x1000),
                    ElementsAreArray(pl011_startup(d.base, c.routed)));
      }

    // The registered console is the device just set up, and only that.
    ASSERT_NE(uart(), nullptr);
    uart()->write("ok", 2, true);
    EXPECT_EQ(board.mini_uart.tx, c.mini_uart ? "ok" : "");
    EXPECT_EQ(board.pl011.tx, c.mini_uart ? "" : "ok");
  });
}

INSTANTIATE_TEST_SUITE_P(Soc, Console_choice_test,
                         testing::ValuesIn(choice_cases()),
                         [](testing::TestParamInfo<Choice_case> const &i) {
                           return std::string(i.param.name);
                         });

// The GPIO block's accesses and, folded into one entry each, the system
// timer's reads between them: a write of 1 byte to address 0 marks a
// wait, its value the microseconds the timer advanced from its first read
// to its last. Spans below 2 us (the mailbox's deadlines around an answer
// at once) are left out.
std::vector<Mmio_access> gpio_log_with_waits(unsigned long soc_base)
{
  unsigned long gpio = soc_base + 0x200000, clo = soc_base + 0x3004;
  std::vector<Mmio_access> r;
  unsigned long long first = 0;
  auto drop_short_wait = [&] {
    if (!r.empty() && r.back().addr == 0 && r.back().value < 2)
      r.pop_back();
  };
  for (Mmio_access const &a : Mmio_bus::log())
    if (a.addr == clo)
      {
        if (r.empty() || r.back().addr != 0)
          {
            first = a.value;
            r.push_back(mmio_write(0, 1, 0));
          }
        r.back().value = a.value - first;
      }
    else if (a.addr >= gpio && a.addr < gpio + 0x100)
      {
        drop_short_wait();
        r.push_back(a);
      }
  drop_short_wait();
  return r;
}

// Where the loader routes the pins: GPIO 14 without pull and GPIO 15
// pulled up (on the BCM2835 to 2837 each pull clocked in by GPPUD and
// GPPUDCLK0 with the pads' set-up time between the steps; on the BCM2711
// in its pull register), the UART programmed, and only then the pins
// switched to it. Pins the firmware routed keep their pulls.
TEST(Console_pins, PullsThenUartThenPinFunction)
{
  for (Rpi_soc const *soc : { &bcm2835, &bcm2836, &bcm2837, &bcm2711 })
    for (bool firmware_pins : { false, true })
      {
        SCOPED_TRACE(std::string(soc->name)
                     + (firmware_pins ? ", firmware's pins" : ""));
        in_fresh_process([&] {
          Rpi_board_sim board(*soc);
          if (firmware_pins)
            board.route_uart_pins_as_firmware();
          board.gpio.pulls[13] = Gpio_sim::Up;     // neighbours untouched
          board.gpio.pulls[16] = Gpio_sim::None;
          unsigned fsel1 = board.gpio.fsel[1];

          rpi_platform()->init();

          unsigned long b = soc->peripheral_base, g = b + 0x200000;
          unsigned fn = soc->mini_uart_console ? Alt5 : Alt0;
          unsigned routed = (fsel1 & ~(077u << 12)) | fn << 12 | fn << 15;
          std::vector<Mmio_access> expected = {
            mmio_read(g + 0x04, 4, fsel1) };
          if (!firmware_pins && soc != &bcm2711)
            for (auto [pin, pud] : { std::pair{14u, 0u}, std::pair{15u, 2u} })
              expected.insert(expected.end(), {
                mmio_write(g + 0x94, 4, pud), mmio_write(0, 1, 3),
                mmio_write(g + 0x98, 4, 1u << pin), mmio_write(0, 1, 3),
                mmio_write(g + 0x94, 4, 0), mmio_write(g + 0x98, 4, 0) });
          // Reset pulls down: GPIO 13 up, 14 and 15 down, 16 none.
          if (!firmware_pins && soc == &bcm2711)
            expected.insert(expected.end(), {
              mmio_read(g + 0xE4, 4, 0xA6AAAAAA),
              mmio_write(g + 0xE4, 4, 0x46AAAAAA) });
          if (!firmware_pins)
            expected.insert(expected.end(), {
              mmio_read(g + 0x04, 4, fsel1), mmio_write(g + 0x04, 4, routed) });
          EXPECT_THAT(gpio_log_with_waits(b), ElementsAreArray(expected));

          Gpio_sim::Pull reset = Gpio_sim::Down;
          EXPECT_EQ(board.gpio.pull(14), firmware_pins ? reset : Gpio_sim::None);
          EXPECT_EQ(board.gpio.pull(15), firmware_pins ? reset : Gpio_sim::Up);
          EXPECT_EQ(board.gpio.pull(13), Gpio_sim::Up);
          EXPECT_EQ(board.gpio.pull(16), Gpio_sim::None);

          // The pins switch over behind the UART's last register access.
          unsigned long uart = soc->mini_uart_console ? b + 0x215000
                                                      : b + 0x201000;
          auto const &log = Mmio_bus::log();
          size_t last_uart = 0, switched = log.size();
          for (size_t i = 0; i < log.size(); ++i)
            if (log[i].addr >= uart && log[i].addr < uart + 0x1000)
              last_uart = i;
            else if (log[i] == mmio_write(g + 0x04, 4, routed))
              switched = i;
          EXPECT_GT(last_uart, 0u);
          if (!firmware_pins)
            EXPECT_GT(switched, last_uart);
        });
      }
}

// A firmware whose clock answer is missing or unusable, on pins the loader
// routes and on the firmware's mini UART pins: the console runs on the
// SoC's own values and says so once it is up.
TEST(Console_clock, FailedOrUnusableClockKeepsTheSocValues)
{
  using Mode = Vc_mailbox_sim::Mode;
  struct Case
  {
    char const *what;
    Rpi_soc const *soc;
    Mode mode;
    unsigned rate;
    std::string console;
    bool firmware_pins = false;
  } const cases[] = {
    { "mini UART, refused", &bcm2837, Mode::Fail, Core_clock,
      "Failed to query VC for core clock\n" },
    { "mini UART, no answer", &bcm2711, Mode::Silent, Core_clock,
      "VC mailbox: no answer to tag 00030002 within 1 s\n"
      "Failed to query VC for core clock\n" },
    { "mini UART, clock too slow for the speed", &bcm2837, Mode::Answer,
      900000, "  WARNING: VC reports clock 4 at 900000 Hz, unusable for"
      " 115200 baud\n" },
    { "mini UART on the firmware's pins, refused", &bcm2711, Mode::Fail,
      Core_clock, "Failed to query VC for core clock\n", true },
    { "mini UART on the firmware's pins, no clock", &bcm2837, Mode::Answer,
      0, "  WARNING: VC reports clock 4 at 0 Hz, unusable for 115200 baud\n",
      true },
    { "PL011, refused", &bcm2836, Mode::Fail, Uart_clock,
      "Failed to query VC for UART clock\n" },
    { "PL011, no answer", &bcm2835, Mode::Silent, Uart_clock,
      "VC mailbox: no answer to tag 00030002 within 1 s\n"
      "Failed to query VC for UART clock\n" },
    { "PL011, no clock", &bcm2836, Mode::Answer, 0,
      "  WARNING: VC reports clock 2 at 0 Hz, unusable for 115200 baud\n" },
    // Four times the clock would not fit the driver's 32-bit arithmetic.
    { "PL011, clock beyond the divisor arithmetic", &bcm2836, Mode::Answer,
      0x40000000, "  WARNING: VC reports clock 2 at 1073741824 Hz, unusable"
      " for 115200 baud\n" },
  };

  for (Case const &c : cases)
    {
      SCOPED_TRACE(c.what);
      in_fresh_process([&] {
        Rpi_board_sim board(*c.soc);
        if (c.firmware_pins)
          board.route_uart_pins_as_firmware();
        board.mailbox.mode = c.mode;
        board.mailbox.uart_clock = c.rate;
        board.mailbox.core_clock = c.rate;
        board.timer.step = 10000;

        Platform_base *p = rpi_platform();
        std::string out = capture_stdout([&] { p->init(); });
        EXPECT_EQ(out, c.console);

        bool mini = c.soc->mini_uart_console;
        unsigned soc_base = c.soc->peripheral_base;
        EXPECT_EQ(board.gpio.function(14), mini ? Alt5 : Alt0);
        EXPECT_EQ(board.gpio.function(15), mini ? Alt5 : Alt0);

        if (mini)
          {
            unsigned soc_baud = c.soc == &bcm2711 ? 62500000 : 31250000;
            EXPECT_EQ(kuart.base_baud, soc_baud);
            EXPECT_EQ(board.mini_uart.divisor(), console_latch(soc_baud));
          }
        else
          {
            // The divisor stays as the firmware left it.
            EXPECT_EQ(kuart.base_baud, 0u);
            unsigned long pl011 = soc_base + 0x201000;
            EXPECT_TRUE(Mmio_bus::log_of(pl011 + 0x24, 8).empty());
          }
      });
    }
}

} // namespace

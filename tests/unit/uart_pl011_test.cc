#include <gtest/gtest.h>

#include <functional>

#include "recording_regblock.h"
#include "uart_pl011.h"

namespace {

// PL011 register offsets, after the data sheet.
enum : unsigned long
{
  DR = 0x00, ECR = 0x04, FR = 0x18, IBRD = 0x24, FBRD = 0x28, LCRH = 0x2c,
  CR = 0x30, IMSC = 0x38, ICR = 0x44,
};

// FR bits.
enum : unsigned { BUSY = 0x08, RXFE = 0x10, TXFF = 0x20 };

struct Case
{
  char const *name;
  // UART clock in Hz; with 0 the driver writes neither IBRD nor FBRD.
  unsigned freq;
  bool started;   // run startup first and forget its accesses
  // Runs after the optional startup, directly before act.
  std::function<void(Recording_regblock &)> script;
  std::function<int(Qz::Uart_pl011 &, Recording_regblock &)> act;
  // Drivers' bool results are compared as 1 or 0.
  int result;
  Access_log expect;
};

void idle(Recording_regblock &) {}

TEST(UartPl011, RegisterSequences)
{
  Case const cases[] = {
    // The PL011 takes no new divisor or line format while enabled: what it
    // holds sent while it is still enabled (a disabled PL011 never drains
    // its FIFO), then off, the FIFO flushed (FEN clear), then the divisor
    // and LCRH, which latches it, and only then enabled again.
    {"startup without a clock leaves the divisor alone", 0, false, idle,
     [](Qz::Uart_pl011 &u, Recording_regblock &r) { return u.startup(&r); },
     true,
     {R32(FR, 0), W32(CR, 0), W32(LCRH, 0x60), W32(IMSC, 0),
      W32(CR, 0x301)}},

    // 48 MHz * 4 / 115200 = 1666.67: truncated, not rounded.
    {"startup at 48 MHz programs 115200 baud", 48000000, false, idle,
     [](Qz::Uart_pl011 &u, Recording_regblock &r) { return u.startup(&r); },
     true,
     {R32(FR, 0), W32(CR, 0), W32(LCRH, 0x60), W32(FBRD, 2), W32(IBRD, 26),
      W32(LCRH, 0x60), W32(IMSC, 0), W32(CR, 0x301)}},

    {"startup at 3 MHz", 3000000, false, idle,
     [](Qz::Uart_pl011 &u, Recording_regblock &r) { return u.startup(&r); },
     true,
     {R32(FR, 0), W32(CR, 0), W32(LCRH, 0x60), W32(FBRD, 40), W32(IBRD, 1),
      W32(LCRH, 0x60), W32(IMSC, 0), W32(CR, 0x301)}},

    {"startup waits while the transmitter is busy", 0, false,
     [](Recording_regblock &r) { r.queue(FR, {BUSY, BUSY | TXFF}); },
     [](Qz::Uart_pl011 &u, Recording_regblock &r) { return u.startup(&r); },
     true,
     {R32(FR, BUSY), R32(FR, BUSY | TXFF), R32(FR, 0), W32(CR, 0),
      W32(LCRH, 0x60), W32(IMSC, 0), W32(CR, 0x301)}},

    {"change_mode without a clock keeps the speed, turns FIFOs on", 0, true,
     [](Recording_regblock &r) { r.set(CR, 0x381); },
     [](Qz::Uart_pl011 &u, Recording_regblock &) {
       return u.change_mode(3, 9600);
     },
     true,
     {R32(CR, 0x381), R32(FR, 0), W32(CR, 0), W32(LCRH, 0x60),
      W32(LCRH, 0x70), W32(CR, 0x381)}},

    {"change_mode with a clock drains, stops, flushes, then reprograms", 48000000,
     true, [](Recording_regblock &r) { r.queue(FR, {BUSY}); },
     [](Qz::Uart_pl011 &u, Recording_regblock &) {
       return u.change_mode(0, 115200);
     },
     true,
     {R32(CR, 0x301), R32(FR, BUSY), R32(FR, 0), W32(CR, 0), W32(LCRH, 0x60),
      W32(FBRD, 2), W32(IBRD, 26), W32(LCRH, 0x70), W32(CR, 0x301)}},

    {"divisor arithmetic is 32 bits wide", 1200000000, true, idle,
     [](Qz::Uart_pl011 &u, Recording_regblock &) {
       return u.change_mode(0, 115200);
     },
     true,
     {R32(CR, 0x301), R32(FR, 0), W32(CR, 0), W32(LCRH, 0x60), W32(FBRD, 31),
      W32(IBRD, 68), W32(LCRH, 0x70), W32(CR, 0x301)}},

    {"shutdown", 0, true, idle,
     [](Qz::Uart_pl011 &u, Recording_regblock &) { u.shutdown(); return 0; },
     0,
     {W32(IMSC, 0), W32(ICR, 0xffff), W32(CR, 0)}},

    {"enable_rx_irq(true) adds RX and RT to the mask", 0, true,
     [](Recording_regblock &r) { r.set(IMSC, 0x400); },
     [](Qz::Uart_pl011 &u, Recording_regblock &) {
       return u.enable_rx_irq(true);
     },
     true,
     {W32(ICR, 0xffaf), W32(ECR, 0xff), R32(IMSC, 0x400), W32(IMSC, 0x450)}},

    {"enable_rx_irq(false) clears only RX and RT", 0, true,
     [](Recording_regblock &r) { r.set(IMSC, 0x7f0); },
     [](Qz::Uart_pl011 &u, Recording_regblock &) {
       return u.enable_rx_irq(false);
     },
     true,
     {W32(ICR, 0xffaf), W32(ECR, 0xff), R32(IMSC, 0x7f0), W32(IMSC, 0x7a0)}},

    {"get_char(false) on an empty FIFO writes nothing", 0, true,
     [](Recording_regblock &r) { r.set(FR, RXFE); },
     [](Qz::Uart_pl011 &u, Recording_regblock &) { return u.get_char(false); },
     -1,
     {R32(FR, RXFE)}},

    {"get_char keeps the error flags of the character", 0, true,
     [](Recording_regblock &r) { r.set(DR, 0x141); },
     [](Qz::Uart_pl011 &u, Recording_regblock &) { return u.get_char(false); },
     0x141,
     {R32(FR, 0), R32(DR, 0x141), W32(ECR, 0xff)}},

    {"blocking get_char waits for a character", 0, true,
     [](Recording_regblock &r) {
       r.queue(FR, {RXFE, RXFE});
       r.set(DR, 0x41);
     },
     [](Qz::Uart_pl011 &u, Recording_regblock &) { return u.get_char(true); },
     0x41,
     {R32(FR, RXFE), R32(FR, RXFE), R32(FR, 0), R32(DR, 0x41),
      W32(ECR, 0xff)}},

    // Per byte: the wait for room, then DR; at the end the busy wait.
    {"blocking write", 0, true, idle,
     [](Qz::Uart_pl011 &u, Recording_regblock &) {
       return u.write("a\xe9", 2, true);
     },
     2,
     {R32(FR, 0), W32(DR, 'a'), R32(FR, 0), W32(DR, 0xe9), R32(FR, 0)}},

    {"blocking write waits for room in the FIFO", 0, true,
     [](Recording_regblock &r) { r.queue(FR, {TXFF, TXFF}); },
     [](Qz::Uart_pl011 &u, Recording_regblock &) {
       return u.write("a", 1, true);
     },
     1,
     {R32(FR, TXFF), R32(FR, TXFF), R32(FR, 0), W32(DR, 'a'), R32(FR, 0)}},

    {"non-blocking write checks room twice per byte", 0, true, idle,
     [](Qz::Uart_pl011 &u, Recording_regblock &) {
       return u.write("ab", 2, false);
     },
     2,
     {R32(FR, 0), R32(FR, 0), W32(DR, 'a'), R32(FR, 0), R32(FR, 0),
      W32(DR, 'b')}},

    {"empty blocking write only waits for the transmitter", 0, true, idle,
     [](Qz::Uart_pl011 &u, Recording_regblock &) {
       return u.write("", 0, true);
     },
     0,
     {R32(FR, 0)}},

    {"empty non-blocking write touches nothing", 0, true, idle,
     [](Qz::Uart_pl011 &u, Recording_regblock &) {
       return u.write("", 0, false);
     },
     0,
     {}},

    {"non-blocking write into a full FIFO sends nothing", 0, true,
     [](Recording_regblock &r) { r.set(FR, TXFF); },
     [](Qz::Uart_pl011 &u, Recording_regblock &) {
       return u.write("hello", 5, false);
     },
     0,
     {R32(FR, TXFF)}},
  };

  for (auto const &c : cases)
    {
      SCOPED_TRACE(c.name);
      Recording_regblock regs;
      regs.set(CR, 0x301);
      Qz::Uart_pl011 uart(c.freq);
      if (c.started)
        {
          uart.startup(&regs);
          regs.set(CR, 0x301);
          regs.clear_log();
        }
      c.script(regs);
      EXPECT_EQ(c.act(uart, regs), c.result);
      EXPECT_EQ(regs.log, c.expect);
    }
}

TEST(UartPl011, ChangeModeLeavesModeAndRateUnknown)
{
  Recording_regblock regs;
  Qz::Uart_pl011 uart(0);
  uart.startup(&regs);
  EXPECT_TRUE(uart.change_mode(3, 9600));
  // Even a successful change_mode(3, 9600) is not remembered: both getters still give all ones, as
  // on a fresh driver.
  EXPECT_EQ(uart.mode(), ~0u);
  EXPECT_EQ(uart.rate(), ~0u);
}

// The wait before reprogramming is bounded: the UART comes up anyway.
TEST(UartPl011, TransmitterThatStaysBusyCostsTheBudget)
{
  Recording_regblock regs;
  // A wait that uses its whole budget would fill the log with one entry per poll; the access
  // counts are kept without it.
  regs.record = false;
  regs.set(FR, BUSY);
  Qz::Uart_pl011 uart(0);
  EXPECT_TRUE(uart.startup(&regs));
  // A budget of n allows n + 1 reads of FR before the driver gives up waiting.
  EXPECT_EQ(regs.count(Reg_access::Read, FR), Qz::Uart_pl011::Tx_done_polls + 1UL);
  EXPECT_EQ(regs.get(CR), 0x301u);
}

TEST(UartPl011, FullFifoCostsTheBudgetAndTheByteGoesOutAnyway)
{
  Recording_regblock regs;
  Qz::Uart_pl011 uart(0);
  uart.startup(&regs);
  regs.record = false;
  // Startup has read FR too; its accesses must not add to the counts below.
  regs.clear_log();
  // Set only after startup. TXFF without BUSY makes the wait for room time out, while the final
  // busy wait ends at its first read.
  regs.set(FR, TXFF);
  EXPECT_EQ(uart.write("x", 1, true), 1);
  // n + 1 checks for room on a budget of n, one for the idle transmitter.
  EXPECT_EQ(regs.count(Reg_access::Read, FR), Qz::Uart::Tx_room_polls + 2UL);
  EXPECT_EQ(regs.count(Reg_access::Write, DR), 1UL);
  EXPECT_EQ(regs.get(DR), unsigned('x'));
}

}

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "recording_regblock.h"
#include "uart_16550.h"

namespace {

// 16550 register indexes, after the data sheet.
enum : unsigned long
{
  // Some registers share an index. Index 2 is IIR when read and FCR when written; 0 and 1 reach
  // the divisor latch while bit 7 of LCR is set, and the data and interrupt enable registers
  // otherwise.
  TRB = 0, DLL = 0, IER = 1, DLM = 1, IIR = 2, FCR = 2, LCR = 3, MCR = 4,
  LSR = 5, MSR = 6,
};

// LSR bits.
enum : unsigned { DR = 0x01, THRE = 0x20, TSRE = 0x40 };

using U = Qz::Uart_16550;

// One row of the table. The result is an int so that it can hold a bool, a byte count or a
// received character, with -1 for none.
struct Case
{
  char const *name;
  unsigned long base_rate;
  bool started;   // run startup first and forget its accesses
  std::function<void(Recording_regblock &)> script;
  std::function<int(U &, Recording_regblock &)> act;
  int result;
  Access_log expect;
};

void idle(Recording_regblock &) {}

// Builds the action for a row. The values are captured by copy because the returned function is
// called long after the parameters are gone.
std::function<int(U &, Recording_regblock &)>
change_mode(unsigned m, unsigned r)
{
  return [=](U &u, Recording_regblock &) { return u.change_mode(m, r); };
}

TEST(Uart16550, RegisterSequences)
{
  // The divisor is base rate over baud rate, cut to an integer: 31250000 / 115200 = 271 = 0x10f,
  // written as 0x0f to DLL and 0x01 to DLM. Setting bit 7 of LCR (0x1a becomes 0x9a) opens the
  // latch, and the old value goes back before the new mode is written. An unscripted register
  // answers with the value last written to it, or 0.
  Case const cases[] = {
    // IIR shares its index with FCR: script what a 16550 would answer.
    {"startup clears pending conditions", 0, false,
     [](Recording_regblock &r) { r.queue(IIR, {0xc1}); },
     [](U &u, Recording_regblock &r) { return u.startup(&r); },
     true,
     {W8(IER, 8), W8(MCR, 3), W8(FCR, 1), W8(LCR, 3), R8(MSR, 0),
      R8(IIR, 0xc1), R8(TRB, 0), R8(LSR, 0), R8(LSR, 0)}},

    {"startup drains stale received bytes", 0, false,
     [](Recording_regblock &r) {
       // Queued values answer successive reads. The first LSR value and the byte 0x11 go to the
       // step that clears pending conditions; the drain then takes 0x22 and 0x33 and stops at the
       // value without DR.
       r.queue(LSR, {THRE | DR, THRE | DR, THRE | DR, THRE});
       r.queue(TRB, {0x11, 0x22, 0x33});
       r.queue(IIR, {0xc1});
     },
     [](U &u, Recording_regblock &r) { return u.startup(&r); },
     true,
     {W8(IER, 8), W8(MCR, 3), W8(FCR, 1), W8(LCR, 3), R8(MSR, 0),
      R8(IIR, 0xc1), R8(TRB, 0x11), R8(LSR, THRE | DR), R8(LSR, THRE | DR),
      R8(TRB, 0x22), R8(LSR, THRE | DR), R8(TRB, 0x33), R8(LSR, THRE)}},

    {"change_mode 8N1 115200 from 31.25 MHz: divisor 271", 31250000, true,
     [](Recording_regblock &r) { r.set(LCR, U::MODE_7E1); },
     change_mode(U::MODE_8N1, 115200), true,
     {R8(LCR, 0x1a), W8(LCR, 0x9a), W8(DLL, 0x0f), W8(DLM, 0x01),
      W8(LCR, 0x1a), W8(LCR, 0x03)}},

    {"change_mode 8N1 115200 from 62.5 MHz: divisor 542", 62500000, true,
     idle, change_mode(U::MODE_8N1, 115200), true,
     {R8(LCR, 3), W8(LCR, 0x83), W8(DLL, 0x1e), W8(DLM, 0x02), W8(LCR, 3),
      W8(LCR, 3)}},

    {"change_mode 7E1 9600 from 115200: divisor 12", 115200, true, idle,
     change_mode(U::MODE_7E1, 9600), true,
     {R8(LCR, 3), W8(LCR, 0x83), W8(DLL, 12), W8(DLM, 0), W8(LCR, 3),
      W8(LCR, 0x1a)}},

    // 921600 / 10 = 92160 = 0x16800 does not fit the 16-bit latch.
    {"divisor is cut to 16 bits", 921600, true, idle,
     change_mode(U::MODE_NC, 10), true,
     {R8(LCR, 3), W8(LCR, 0x83), W8(DLL, 0x00), W8(DLM, 0x68), W8(LCR, 3)}},

    {"change_mode with nothing to change only reads LCR", 31250000, true,
     idle, change_mode(U::MODE_NC, U::BAUD_NC), true, {R8(LCR, 3)}},

    {"mode bit 7 is dropped", 31250000, true, idle,
     change_mode(0x83, U::BAUD_NC), true, {R8(LCR, 3), W8(LCR, 0x03)}},

    {"without a base rate the divisor is never written", 0, true, idle,
     change_mode(U::MODE_7E1, 9600), true, {R8(LCR, 3), W8(LCR, 0x1a)}},

    {"shutdown", 0, true, idle,
     [](U &u, Recording_regblock &) { u.shutdown(); return 0; },
     0,
     {W8(MCR, 0x06), W8(FCR, 0), W8(LCR, 0), W8(IER, 0)}},

    {"enable_rx_irq(true) reports it was off", 0, true, idle,
     [](U &u, Recording_regblock &) { return u.enable_rx_irq(true); },
     false,
     {R8(IER, 0x08), W8(IER, 0x09)}},

    {"enable_rx_irq(true) twice reports it was on", 0, true, idle,
     [](U &u, Recording_regblock &) {
       // The first call turns bit 0 on, 0x08 to 0x09. The second finds it set, returns true and
       // writes the same value again.
       u.enable_rx_irq(true);
       return u.enable_rx_irq(true);
     },
     true,
     {R8(IER, 0x08), W8(IER, 0x09), R8(IER, 0x09), W8(IER, 0x09)}},

    {"enable_rx_irq(false) clears only the receive enable", 0, true,
     [](Recording_regblock &r) { r.set(IER, 0x0b); },
     [](U &u, Recording_regblock &) { return u.enable_rx_irq(false); },
     true,
     {R8(IER, 0x0b), W8(IER, 0x0a)}},

    {"get_char(false) with nothing received leaves IER alone", 0, true,
     [](Recording_regblock &r) { r.set(LSR, THRE | TSRE); },
     [](U &u, Recording_regblock &) { return u.get_char(false); },
     -1,
     {R8(LSR, 0x60)}},

    // The upper IER bits stay while the four enables are off.
    {"get_char(false) with a byte masks IER and restores it", 0, true,
     [](Recording_regblock &r) {
       // 0x2b has bit 5 and three of the four low enables set. Masking leaves 0x20, and the
       // original value must come back at the end.
       r.set(IER, 0x2b);
       r.set(LSR, THRE | TSRE | DR);
       // A byte above 0x7f must come back as 0xe9 and not as a negative number, which could be
       // mistaken for the -1 of an empty receiver.
       r.set(TRB, 0xe9);
     },
     [](U &u, Recording_regblock &) { return u.get_char(false); },
     0xe9,
     {R8(LSR, 0x61), R8(IER, 0x2b), W8(IER, 0x20), R8(LSR, 0x61),
      R8(TRB, 0xe9), W8(IER, 0x2b)}},

    {"blocking get_char waits for a byte", 0, true,
     [](Recording_regblock &r) {
       // Two reads without DR, then the value set below answers all later ones. Unlike the
       // non-blocking call, this one masks IER before it first looks at LSR.
       r.queue(LSR, {THRE, THRE});
       r.set(LSR, THRE | DR);
       r.set(TRB, 0x41);
     },
     [](U &u, Recording_regblock &) { return u.get_char(true); },
     0x41,
     {R8(IER, 0x08), W8(IER, 0x00), R8(LSR, THRE), R8(LSR, THRE),
      R8(LSR, THRE | DR), R8(TRB, 0x41), W8(IER, 0x08)}},

    {"blocking write masks IER, sends, waits, restores", 0, true,
     [](Recording_regblock &r) {
       r.set(IER, 0x2b);
       // Room and an empty transmitter at once, so each byte costs one LSR read, and one more
       // confirms the end.
       r.set(LSR, THRE | TSRE);
     },
     [](U &u, Recording_regblock &) { return u.write("ab\xe9", 3, true); },
     3,
     {R8(IER, 0x2b), W8(IER, 0x20), R8(LSR, 0x60), W8(TRB, 'a'),
      R8(LSR, 0x60), W8(TRB, 'b'), R8(LSR, 0x60), W8(TRB, 0xe9),
      R8(LSR, 0x60), W8(IER, 0x2b)}},

    {"blocking write waits for room, then for the empty transmitter", 0,
     true,
     [](Recording_regblock &r) {
       // 0x00 means no room yet, and the first THRE lets 'a' go out. The next two show room while
       // the byte is still being shifted out, so the driver reads on until TSRE appears and only
       // then restores IER.
       r.queue(LSR, {0x00, THRE, THRE, THRE});
       r.set(LSR, THRE | TSRE);
     },
     [](U &u, Recording_regblock &) { return u.write("a", 1, true); },
     1,
     {R8(IER, 0x08), W8(IER, 0x00), R8(LSR, 0x00), R8(LSR, THRE),
      W8(TRB, 'a'), R8(LSR, THRE), R8(LSR, THRE), R8(LSR, 0x60),
      W8(IER, 0x08)}},

    {"non-blocking write with a full holding register", 0, true,
     [](Recording_regblock &r) { r.set(LSR, 0); },
     [](U &u, Recording_regblock &) { return u.write("abc", 3, false); },
     0,
     {R8(IER, 0x08), W8(IER, 0x00), R8(LSR, 0), W8(IER, 0x08)}},
  };

  for (auto const &c : cases)
    {
      SCOPED_TRACE(c.name);
      Recording_regblock regs(0x3f215040, 2);
      // The third argument supplies the 8 that startup writes to IER. The zeros after it add
      // nothing to the driver's own MCR and FCR bits.
      U uart(c.base_rate, 0, 8, 0, 0);
      if (c.started)
        {
          uart.startup(&regs);
          // The expected logs of started rows begin after startup.
          regs.clear_log();
        }
      // Must follow startup, which would use up queued answers and overwrite register values set
      // earlier.
      c.script(regs);
      EXPECT_EQ(c.act(uart, regs), c.result);
      EXPECT_EQ(regs.log, c.expect);
    }
}

// The BCM2835 family's mini UART runs at base / (latch + 1) and sits in the
// AUX block's 32-bit words: every access is a word, and the latch is the
// one whose rate lies nearest to the speed asked for.
TEST(Uart16550, MiniUartTakesWordAccessesAndTheNearestRate)
{
  struct
  {
    unsigned long base;
    unsigned baud, latch;
  } const cases[] = {
    // 115314 Hz (+0.10%); the truncated 271 gives 114890 (-0.27%).
    { 31250000, 115200, 270 },
    // 115101 Hz (-0.09%), nearer than 541's 115314 (+0.10%).
    { 62500000, 115200, 542 },
    { 31250000, 9600, 3254 },
    // 125 kHz (+8.5%) rather than 100 kHz (-13%).
    { 500000, 115200, 3 },
    // Slower than asked at any latch: the fastest it has.
    { 100000, 115200, 0 },
    // Beyond the 16-bit latch: the low bits, as for a 16550.
    { 62500000, 300, 208332 },
  };

  for (auto const &c : cases)
    {
      SCOPED_TRACE(std::to_string(c.base) + " / " + std::to_string(c.baud));
      EXPECT_EQ(U::latch_for(U::Variant::Mini_uart, c.base, c.baud), c.latch);

      Recording_regblock regs(0x3f215040, 2);
      U uart(c.base, 0, 8, 0, 0, U::Variant::Mini_uart);
      uart.startup(&regs);
      regs.clear_log();
      uart.change_mode(U::MODE_8N1, c.baud);
      unsigned latch = c.latch & 0xffff;
      EXPECT_EQ(regs.log, (Access_log{R32(LCR, 3), W32(LCR, 0x83),
                                      W32(DLL, latch & 0xff),
                                      W32(DLM, latch >> 8), W32(LCR, 3),
                                      W32(LCR, 3)}));
    }

  // A 16550 keeps the truncated quotient.
  EXPECT_EQ(U::latch_for(U::Variant::Ns16550, 31250000, 115200), 271u);
}

TEST(Uart16550, StartupOrsTheConstructorBits)
{
  Recording_regblock regs;
  U uart(0, 0xff, 0x0f, 0x08, 0xc0);
  EXPECT_TRUE(uart.startup(&regs));
  // Only the four set-up writes matter here. The given bits are merged with the driver's own: 0x08
  // with 3 gives 0x0b for MCR, and 0xc0 with 1 gives 0xc1 for FCR.
  Access_log head(regs.log.begin(), regs.log.begin() + 4);
  EXPECT_EQ(head, (Access_log{W8(IER, 0x0f), W8(MCR, 0x0b), W8(FCR, 0xc1),
                              W8(LCR, 0x03)}));
}

// Both getters still answer ~0u after a successful change, so callers cannot use them to read back
// the setting.
TEST(Uart16550, ChangeModeLeavesModeAndRateUnknown)
{
  Recording_regblock regs;
  U uart(31250000, 0, 8, 0, 0);
  uart.startup(&regs);
  uart.change_mode(U::MODE_8N1, 115200);
  EXPECT_EQ(uart.mode(), ~0u);
  EXPECT_EQ(uart.rate(), ~0u);
}

TEST(Uart16550, EndlessReceiverStopsTheDrainAfterItsBudget)
{
  Recording_regblock regs;
  regs.record = false;
  // DR never goes away, so only the budget can end the drain.
  regs.set(LSR, THRE | TSRE | DR);
  U uart(0, 0, 8, 0, 0);
  EXPECT_TRUE(uart.startup(&regs));
  // One read each to clear conditions, then the drain's budget of bytes.
  EXPECT_EQ(regs.count(Reg_access::Read, TRB), 1UL + U::Rx_drain_polls);
  // The drain reads LSR once more than it takes bytes: the last read still sees DR, but the budget
  // is spent.
  EXPECT_EQ(regs.count(Reg_access::Read, LSR), 1UL + (U::Rx_drain_polls + 1));
}

// The per-byte wait has the shared loop's budget, the final wait this
// driver's own.
TEST(Uart16550, StuckTransmitterCostsBothBudgets)
{
  Recording_regblock regs;
  U uart(0, 0, 8, 0, 0);
  uart.startup(&regs);
  regs.record = false;
  // Startup itself reads LSR twice, so the counts have to start afresh before the write.
  regs.clear_log();
  regs.set(LSR, 0);
  // The byte is sent and counted even though room never appeared; giving up the wait is not
  // reported as an error.
  EXPECT_EQ(uart.write("x", 1, true), 1);
  EXPECT_EQ(regs.count(Reg_access::Read, LSR),
            (Qz::Uart::Tx_room_polls + 1UL) + (U::Tx_done_polls + 1UL));
  EXPECT_EQ(regs.count(Reg_access::Write, TRB), 1UL);
  // IER is restored after a timeout too, so the interrupt enables are not lost.
  EXPECT_EQ(regs.get(IER), 8u);
}

}

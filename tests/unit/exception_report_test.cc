/*
 * Turns hand-made exception frames into reports and resets, checking first the text and then the
 * whole entry path. frame() builds the register snapshot, the early tests pass it to the functions
 * that name kind, address and mode, and report() collects the formatted text. The entry tests run
 * exception_entry() itself: with a console, without one, and before console reports are switched
 * on. That path keeps state between exceptions, so each of these tests runs through
 * in_fresh_process(), while expect_reboot() returns what was printed on the way to the reset.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string.h>
#include <string>

#include "arm_bits.h"
#include "exception_report.h"
#include "fake_uart.h"
#include "rpi_sim_board.h"
#include "support.h"
#include "test_platform.h"

namespace {

std::string const Prompt = "\n\x1b[1mKey press reboots...\x1b[m\n"
                           "Rebooting.\n\n";

// A frame as the vectors leave it; registers r0..r12 = 0x100 + n.
Exception_frame frame(unsigned vector, unsigned pc, unsigned spsr,
                      unsigned cpsr, bool hyp = false, unsigned hsr = 0)
{
  // Zeroing leaves the fault status and address registers at 0; a test sets the ones its report
  // should show, and stale ones that it should not.
  Exception_frame f = {};
  for (unsigned i = 0; i < 13; ++i)
    f.r[i] = 0x100 + i;
  f.sp = 0x0101a9a0;
  f.lr = 0x01000db8;
  f.vector = vector;
  f.pc = pc;
  f.spsr = spsr;
  f.cpsr = cpsr;
  f.hyp = hyp;
  f.hsr = hsr;
  return f;
}

// The low five bits are the mode, 0x13 for SVC and 0x1a for HYP. T is clear in both, meaning ARM
// state; Svc_thumb differs from Svc in that bit alone.
unsigned const Svc = 0x600001d3, Hyp = 0x600001da;
unsigned const Svc_thumb = Svc | PSR_T;

unsigned hsr(unsigned ec) { return ec << HSR_EC_SHIFT; }

TEST(Exception_report, KindAndInstructionConcerned)
{
  struct Case
  {
    Exception_frame f;
    char const *kind;
    unsigned address;
  };
  // The expected address is 0x1000 throughout, so pc shows the correction. At PL1 an undefined
  // instruction or supervisor call lies one instruction back, 4 bytes in ARM state and 2 in Thumb,
  // hence 0x1004 and 0x1002. Prefetch aborts and interrupts take off 4 and data aborts 8, and for
  // the aborts Thumb makes no difference. The unused and reset vectors take off nothing.
  Case const cases[] = {
    // PL1: the exception mode's lr lies a fixed distance behind.
    { frame(VECTOR_UNDEF, 0x1004, Svc, 0x1db), "undefined instruction",
      0x1000 },
    { frame(VECTOR_UNDEF, 0x1002, Svc_thumb, 0x1db),
      "undefined instruction", 0x1000 },
    { frame(VECTOR_SVC, 0x1004, Svc, Svc), "supervisor call", 0x1000 },
    { frame(VECTOR_SVC, 0x1002, Svc_thumb, Svc), "supervisor call", 0x1000 },
    { frame(VECTOR_PABT, 0x1004, Svc, 0x1d7), "prefetch abort", 0x1000 },
    { frame(VECTOR_PABT, 0x1004, Svc_thumb, 0x1d7), "prefetch abort",
      0x1000 },
    { frame(VECTOR_DABT, 0x1008, Svc, 0x1d7), "data abort", 0x1000 },
    { frame(VECTOR_DABT, 0x1008, Svc_thumb, 0x1d7), "data abort", 0x1000 },
    { frame(VECTOR_IRQ, 0x1004, Svc, 0x192), "IRQ", 0x1000 },
    { frame(VECTOR_FIQ, 0x1004, Svc, 0x1d1), "FIQ", 0x1000 },
    { frame(VECTOR_UNUSED, 0x1000, Svc, Svc), "unused vector", 0x1000 },
    { frame(VECTOR_RESET, 0x1000, Svc, Svc), "reset vector", 0x1000 },
    // HYP: ELR_hyp is the instruction itself, except behind a call; the
    // syndrome tells the kind, whichever vector it came through.
    { frame(VECTOR_UNDEF, 0x1000, Hyp, Hyp, true, hsr(HSR_EC_UNKNOWN)),
      "undefined instruction", 0x1000 },
    { frame(VECTOR_SVC, 0x1004, Hyp, Hyp, true, hsr(HSR_EC_SVC)),
      "supervisor call", 0x1000 },
    { frame(VECTOR_SVC, 0x1004, Hyp, Hyp, true, hsr(HSR_EC_HVC)),
      "hypervisor call", 0x1000 },
    { frame(VECTOR_UNUSED, 0x1004, Hyp, Hyp, true, hsr(HSR_EC_SVC)),
      "supervisor call", 0x1000 },
    { frame(VECTOR_PABT, 0x1000, Hyp, Hyp, true, hsr(HSR_EC_PABT_HYP)),
      "prefetch abort", 0x1000 },
    { frame(VECTOR_UNUSED, 0x1000, Hyp, Hyp, true, hsr(HSR_EC_PABT_LOWER)),
      "prefetch abort", 0x1000 },
    { frame(VECTOR_DABT, 0x1000, Hyp, Hyp, true, hsr(HSR_EC_DABT_HYP)),
      "data abort", 0x1000 },
    { frame(VECTOR_UNUSED, 0x1000, Hyp, Hyp, true, hsr(HSR_EC_DABT_LOWER)),
      "data abort", 0x1000 },
    { frame(VECTOR_UNUSED, 0x1000, Hyp, Hyp, true, hsr(0x01)), "hyp trap",
      0x1000 },
    // An interrupt leaves a stale syndrome: the vector decides.
    { frame(VECTOR_IRQ, 0x1000, Hyp, Hyp, true, hsr(HSR_EC_SVC)), "IRQ",
      0x1000 },
    { frame(VECTOR_FIQ, 0x1000, Hyp, Hyp, true, hsr(HSR_EC_HVC)), "FIQ",
      0x1000 },
  };
  for (Case const &c : cases)
    {
      SCOPED_TRACE(testing::Message() << c.kind << ", vector " << c.f.vector
                   << (c.f.hyp ? " (HYP)" : "") << ", spsr 0x" << std::hex
                   << c.f.spsr);
      EXPECT_STREQ(exception_kind(c.f), c.kind);
      EXPECT_EQ(exception_address(c.f), c.address);
    }
}

TEST(Exception_report, ModeNames)
{
  // Only the low five bits count: 0x600001d3 masks to 0x13 and gives SVC despite its flags and
  // interrupt masks. Values that name no mode, such as 0x15, give a question mark.
  struct { unsigned psr; char const *name; } const cases[] = {
    { 0x10, "USR" }, { 0x11, "FIQ" }, { 0x12, "IRQ" }, { 0x13, "SVC" },
    { 0x16, "MON" }, { 0x17, "ABT" }, { 0x1a, "HYP" }, { 0x1b, "UND" },
    { 0x1f, "SYS" }, { 0x600001d3, "SVC" }, { 0x00, "?" }, { 0x15, "?" },
  };
  for (auto const &c : cases)
    EXPECT_STREQ(cpu_mode_name(c.psr), c.name) << std::hex << c.psr;
}

std::string report(Exception_frame const &f)
{
  // Must stay larger than the longest report, since a cut text would still pass the length check
  // below.
  char buf[1024];
  size_t len = format_exception_report(f, buf, sizeof(buf));
  EXPECT_EQ(len, std::string(buf).size());
  return buf;
}

// The register block that ends each full report compared below. It spells out the values frame()
// sets, so the two must change together.
std::string const Registers =
  "  r0  0x00000100 r1  0x00000101 r2  0x00000102 r3  0x00000103\n"
  "  r4  0x00000104 r5  0x00000105 r6  0x00000106 r7  0x00000107\n"
  "  r8  0x00000108 r9  0x00000109 r10 0x0000010a r11 0x0000010b\n"
  "  r12 0x0000010c sp  0x0101a9a0 lr  0x01000db8\n";

TEST(Exception_report, DataAbortInSvcShowsDfsrAndDfar)
{
  // The interrupted mode comes from spsr, where 0x800001d3 ends in 0x13, SVC; the mode that took
  // the abort comes from cpsr, where 0x600001d7 ends in 0x17, ABT. The address is 0x01000e54 - 8 =
  // 0x01000e4c.
  Exception_frame f = frame(VECTOR_DABT, 0x01000e54, 0x800001d3, 0x600001d7);
  f.dfsr = 0x1;
  f.dfar = 0x01018041;
  f.ifsr = 0x22;       // stale: not shown
  f.ifar = 0x33;
  EXPECT_EQ(report(f),
            "\nCPU exception: data abort at 0x01000e4c\n"
            "  Mode SVC (CPSR 0x800001d3), taken to ABT, return address "
            "0x01000e54\n"
            "  DFSR 0x00000001 DFAR 0x01018041\n" + Registers);
}

TEST(Exception_report, StatusLinesBelongToTheirKind)
{
  Exception_frame pabt = frame(VECTOR_PABT, 0x2004, Svc, 0x1d7);
  pabt.ifsr = 0x2;
  pabt.ifar = 0x2000;
  pabt.dfsr = 0x1;
  EXPECT_NE(report(pabt).find("\n  IFSR 0x00000002 IFAR 0x00002000\n"),
            std::string::npos);
  EXPECT_EQ(report(pabt).find("DFSR"), std::string::npos);

  // Both status values are stale here, so the registers must follow the mode line directly.
  Exception_frame und = frame(VECTOR_UNDEF, 0x2004, Svc, 0x1db);
  und.dfsr = 0x1;
  und.ifsr = 0x2;
  EXPECT_EQ(report(und),
            "\nCPU exception: undefined instruction at 0x00002000\n"
            "  Mode SVC (CPSR 0x600001d3), taken to UND, return address "
            "0x00002004\n" + Registers);

  // The top six bits of 0x97830021 already hold the data abort class 0x25, so the OR changes
  // nothing and the report shows the same number. In HYP pc is the faulting instruction itself,
  // which makes address and return address equal.
  Exception_frame hyp = frame(VECTOR_DABT, 0x01000e4c, Hyp, Hyp, true,
                              0x97830021 | hsr(HSR_EC_DABT_HYP));
  hyp.hdfar = 0x01018041;
  hyp.hifar = 0x5;
  EXPECT_EQ(report(hyp),
            "\nCPU exception: data abort at 0x01000e4c\n"
            "  Mode HYP (CPSR 0x600001da), taken to HYP, return address "
            "0x01000e4c\n"
            "  HSR 0x97830021 HDFAR 0x01018041 HIFAR 0x00000005\n"
            + Registers);

  // The syndrome still names an earlier data abort; an interrupt does not update it, so printing
  // it would mislead.
  Exception_frame irq = frame(VECTOR_IRQ, 0x01000e4c, Hyp, Hyp, true,
                              hsr(HSR_EC_DABT_HYP));
  EXPECT_EQ(report(irq).find("HSR"), std::string::npos);
}

TEST(Exception_report, TextIsCutToTheBuffer)
{
  Exception_frame f = frame(VECTOR_DABT, 0x1008, Svc, 0x1d7);
  std::string whole = report(f);
  // From room for the terminator alone up to an exact fit: whole.size() loses the last character,
  // whole.size() + 1 holds everything.
  for (size_t size : { size_t(1), size_t(2), size_t(40), whole.size(),
                       whole.size() + 1 })
    {
      char buf[1024];
      memset(buf, 'x', sizeof(buf));
      size_t len = format_exception_report(f, buf, size);
      size_t expected = std::min(whole.size(), size - 1);
      EXPECT_EQ(len, expected) << size;
      EXPECT_EQ(std::string(buf), whole.substr(0, expected)) << size;
      EXPECT_EQ(buf[size], 'x') << size;
    }
  // Size 0 leaves no room even for a terminator, so nothing may be written and a null buffer has
  // to do.
  EXPECT_EQ(format_exception_report(f, nullptr, 0), 0u);
}

// The guard against an exception inside the report stays set for good, as
// on the board: each case runs in a process of its own.
TEST(Exception_report, EntryReportsOnceThenResetsAtOnce)
{
  in_fresh_process([] {
    // Without this call the entry takes the early path, as in Early_report_test below, and the
    // console stays unused.
    exception_reports_on_console();
    Exception_frame f = frame(VECTOR_UNDEF, 0x1004, Svc, 0x1db);
    Fake_uart con;
    con.input = { 'x' };
    set_stdio_uart(&con);
    std::string out = expect_reboot([&] { exception_entry(&f); });
    std::string on_console;
    // The console UART gets a carriage return before each line feed, so the expected text is
    // expanded likewise. The prompt is checked apart from it, in the output that expect_reboot()
    // returns.
    for (char c : report(f))
      on_console += c == '\n' ? "\r\n" : std::string(1, c);
    EXPECT_EQ(con.output(), on_console);
    EXPECT_EQ(out, Prompt);

    // An exception inside the report: the reset at once, nothing printed,
    // no key awaited.
    con.writes.clear();
    con.input = {};
    EXPECT_EQ(expect_reboot([&] { exception_entry(&f); }), "");
    EXPECT_EQ(con.output(), "");
    set_stdio_uart(nullptr);
  });
}

TEST(Exception_report, EntryWithoutConsoleResetsAtOnce)
{
  in_fresh_process([] {
    exception_reports_on_console();
    Exception_frame f = frame(VECTOR_DABT, 0x1008, Svc, 0x1d7);
    set_stdio_uart(nullptr);
    EXPECT_EQ(expect_reboot([&] { exception_entry(&f); }), "");

    // Once that has begun, a console that appears changes nothing.
    Fake_uart con;
    set_stdio_uart(&con);
    EXPECT_EQ(expect_reboot([&] { exception_entry(&f); }), "");
    EXPECT_EQ(con.output(), "");
    set_stdio_uart(nullptr);
  });
}

// Before the platform is chosen: one line on the UART that GPIO 14 carries
// as the firmware left it, then the watchdog's reset; no key awaited, and
// nothing of the C library's console. (mini_uart_on: the firmware left the
// AUX block on.)
struct Early_case
{
  char const *name;
  unsigned pins;            // GPIO 14/15 function
  bool mini_uart_on;
  bool on_pl011, on_mini_uart;
};

// Function 4 leads the pins to the PL011 and 2 to the mini UART. With 0 they lead to neither, and
// even an enabled mini UART must stay silent. In the third row the pins lead to a mini UART that
// is off, so sending has to give up and still reach the reset.
Early_case const early_cases[] = {
  { "Pl011", 4, false, true, false },
  { "MiniUart", 2, true, false, true },
  { "MiniUartLeftOff", 2, false, false, false },   // every wait runs out
  { "NoUart", 0, true, false, false },
};

class Early_report_test
: public testing::TestWithParam<std::tuple<Rpi_soc const *, Early_case>> {};

TEST_P(Early_report_test, OneLineWhereThePinsLeadThenTheReset)
{
  Rpi_soc const &soc = *std::get<0>(GetParam());
  Early_case const &c = std::get<1>(GetParam());
  in_fresh_process([&] {
    Rpi_board_sim board(soc);
    board.route_uart_pins(c.pins);
    board.mini_uart.enables = c.mini_uart_on;
    Exception_frame f = frame(VECTOR_UNDEF, 0x01001234, Svc, 0x1db);
    EXPECT_EQ(expect_reboot([&] { exception_entry(&f); }), "");
    std::string line = "\r\nCPU exception before the console: undefined "
                       "instruction at 0x01001230\r\n";
    EXPECT_EQ(board.pl011.tx, c.on_pl011 ? line : "");
    EXPECT_EQ(board.mini_uart.tx, c.on_mini_uart ? line : "");

    // An exception inside the early report: the reset alone.
    board.pl011.tx.clear();
    board.mini_uart.tx.clear();
    EXPECT_EQ(expect_reboot([&] { exception_entry(&f); }), "");
    EXPECT_EQ(board.pl011.tx + board.mini_uart.tx, "");
  });
}

INSTANTIATE_TEST_SUITE_P(
  SocAndPins, Early_report_test,
  testing::Combine(testing::Values(&bcm2835, &bcm2836, &bcm2837, &bcm2711),
                   testing::ValuesIn(early_cases)),
  [](testing::TestParamInfo<Early_report_test::ParamType> const &i) {
    // gtest wants unique names made of letters, digits and underscores; SoC plus case tells the 4
    // x 4 combinations apart.
    return std::string(std::get<0>(i.param)->name) + "_"
           + std::get<1>(i.param).name;
  });

} // namespace

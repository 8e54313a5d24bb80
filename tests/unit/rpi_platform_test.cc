// The Raspberry Pi platform on simulated boards: the RAM map and board
// report from the firmware, the watchdog reset (the console has
// rpi_console_test.cc).

#include <cstring>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "boot_modules.h"
#include "koptions.h"
#include "platform.h"
#include "platform_arm.h"
#include "region.h"
#include "rpi_sim_board.h"
#include "rpi_soc.h"
#include "support.h"
#include "test_platform.h"
#include "uart_base.h"

using testing::ElementsAre;
using testing::ElementsAreArray;

namespace {

// --- reboot and registry ----------------------------------------------

class Rpi_reboot_test : public testing::TestWithParam<Rpi_soc const *> {};

// The reset waits until the console's UART has sent what it holds (the
// last line of every fatal path), then arms the watchdog: a reset that
// comes first cuts the line short on the board.
TEST_P(Rpi_reboot_test, ConsoleDrainedThenWatchdogFullReset)
{
  Rpi_soc const &soc = *GetParam();
  in_fresh_process([&] {
    Rpi_board_sim board(soc);
    board.route_uart_pins_as_firmware();
    Platform_base *p = rpi_platform();
    p->init();
    Mmio_bus::clear_log();

    // The transmitter still busy for two status reads; reset-control bits
    // 4-5 set, and others that must survive.
    unsigned long base = soc.peripheral_base;
    bool mini = soc.mini_uart_console;
    unsigned long status = mini ? base + 0x215054 : base + 0x201018;
    unsigned busy = mini ? 0x20 : 0x18, idle = mini ? 0x60 : 0x10;
    (mini ? board.mini_uart.busy_reads : board.pl011.busy_reads) = 2;
    board.watchdog.rstc = 0x00000132;
    EXPECT_THROW(p->reboot(), Reboot_called);

    unsigned long pm = base + 0x100000;
    unsigned gpfsel1 = board.gpio.fsel[1];
    EXPECT_THAT(Mmio_bus::log(),
                ElementsAre(mmio_read(base + 0x200004, 4, gpfsel1),
                            mmio_read(status, 4, busy),
                            mmio_read(status, 4, busy),
                            mmio_read(status, 4, idle),
                            mmio_write(pm + 0x24, 4, 0x5A000008),
                            mmio_read(pm + 0x1C, 4, 0x132),
                            mmio_write(pm + 0x1C, 4, 0x5A000122)));
  });
}

// Pins that carry neither UART: nothing to wait for.
TEST(Rpi_reboot, WithoutAUartOnThePinsResetsAtOnce)
{
  in_fresh_process([&] {
    Rpi_board_sim board(bcm2836);
    board.route_uart_pins(0);
    EXPECT_THROW(rpi_watchdog_reset(bcm2836.peripheral_base), Reboot_called);
    auto const &log = Mmio_bus::log();
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[1], mmio_write(0x3F100024, 4, 0x5A000008));
  });
}

INSTANTIATE_TEST_SUITE_P(Soc, Rpi_reboot_test,
                         testing::Values(&bcm2835, &bcm2836, &bcm2837,
                                         &bcm2711),
                         [](testing::TestParamInfo<Rpi_soc const *> const &i) {
                           // The name becomes part of the test name, so it may hold only letters,
                           // digits and underscores and must differ between the SoCs.
                           return std::string(i.param->name);
                         });

// What the HYP report behind an SVC kernel drives: the console's UART, by
// the registers it polls and writes, and the watchdog; no UART once the
// console is off ("-noserial").
TEST_P(Rpi_reboot_test, HypReportGetsTheConsoleAndTheWatchdog)
{
  Rpi_soc const &soc = *GetParam();
  in_fresh_process([&] {
    Rpi_board_sim board(soc);
    board.route_uart_pins_as_firmware();
    auto *p = dynamic_cast<Platform_arm *>(rpi_platform());
    ASSERT_NE(p, nullptr);
    p->init();

    unsigned long base = soc.peripheral_base, pm = base + 0x100000;
    Uart_wire u;
    Reset_wire r;
    ASSERT_TRUE(p->hyp_report_wires(&u, &r));
    if (soc.mini_uart_console)
      EXPECT_EQ(std::vector<unsigned>({ u.data, u.status, u.room_mask, u.room,
                                        u.idle_mask, u.idle }),
                std::vector<unsigned>({ unsigned(base + 0x215040),
                                        unsigned(base + 0x215054), 0x20, 0x20,
                                        0x40, 0x40 }));
    else
      EXPECT_EQ(std::vector<unsigned>({ u.data, u.status, u.room_mask, u.room,
                                        u.idle_mask, u.idle }),
                std::vector<unsigned>({ unsigned(base + 0x201000),
                                        unsigned(base + 0x201018), 0x20, 0,
                                        0x08, 0 }));
    EXPECT_EQ(std::vector<unsigned>({ r.wdog, r.wdog_value, r.rstc,
                                      r.rstc_clear, r.rstc_set }),
              std::vector<unsigned>({ unsigned(pm + 0x24), 0x5A000008,
                                      unsigned(pm + 0x1C), 0x30,
                                      0x5A000020 }));

    set_stdio_uart(nullptr);
    ASSERT_TRUE(p->hyp_report_wires(&u, &r));
    EXPECT_FALSE(u.present());
  });
}

// No simulated board exists in this test, so probe() has to decide without touching a device, as
// the empty log confirms.
TEST(Rpi_platform, ProbesWithoutHardwareAndIsItsOwnRegistry)
{
  Mmio_bus::clear_log();
  Platform_base *p = rpi_platform();
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(p->probe());
  EXPECT_TRUE(Mmio_bus::log().empty());

  Boot_modules *m = p->modules();
  ASSERT_NE(m, nullptr);
  EXPECT_NE(dynamic_cast<Boot_modules_image_mode *>(m), nullptr);
  // A cast across the class hierarchy: it succeeds with the same address only if the module
  // registry is the platform object itself.
  EXPECT_EQ(dynamic_cast<Platform_base *>(m), p);
}

// --- setup_memory_map ---------------------------------------------------

struct Ram_region
{
  // Both ends are inclusive, as in Region: 0x3B400000 bytes from 0 end at 0x3B3FFFFF. The 64-bit
  // type leaves room for addresses above 4 GiB.
  unsigned long long begin, end;
  bool operator == (Ram_region const &o) const
  { return begin == o.begin && end == o.end; }
};

std::ostream &operator << (std::ostream &os, Ram_region const &r)
{
  return os << std::hex << "[0x" << r.begin << ", 0x" << r.end << "]";
}

// One board with what its firmware answers, and the exact console text and RAM list that have to
// come out of it.
struct Map_case
{
  char const *name;
  Rpi_soc const *soc;
  Vc_mailbox_sim::Mode mode;
  unsigned ram_base, ram_size, board_rev;
  // Compared as a whole, so the order of the messages and the absence of others are checked too.
  std::string console;
  std::vector<Ram_region> ram;
  // Faults of single answers, set on the firmware after the console is up.
  void (*firmware)(Vc_mailbox_sim &) = nullptr;
};

std::ostream &operator << (std::ostream &os, Map_case const &c)
{
  return os << c.name;
}

// The list ends at 0xBD000000, which is 3024 MB. The region from 0x40200000 keeps 0xBD000000 -
// 0x40200000 = 0x7CE00000 bytes of its 0xBBE00000.
char const *const Limit_4g =
  "  Limiting 'RAM' region   [ 40200000,  fbffffff] { bbe00000} to"
  "   [ 40200000,  bcffffff] { 7ce00000} due to 3024 MB address limit\n";

std::string fallback(unsigned mb, unsigned vc_mb = 64)
{
  return "  WARNING: fallback RAM map: " + std::to_string(mb)
         + "MB from 0, without the VC's default " + std::to_string(vc_mb)
         + "MB (wrong with a larger gpu_mem)\n";
}

char const *const Pi3B_board =
  "  Raspberry Pi Model 3B, Rev 1.2, 1024MB, SoC BCM2837 [a02082]\n"
  "  Warranty intact, OTP reading allowed, OTP programming allowed,"
  " Overvoltage allowed\n";

// There is no limit message to go with this board, as its second region ends at 0x7FFFFFFF, well
// below the address limit.
char const *const Pi4B_2G_board =
  "  Raspberry Pi Model 4B, Rev 1.2, 2048MB, SoC BCM2711 [b03112]\n"
  "  Warranty intact, OTP reading allowed, OTP programming allowed,"
  " Overvoltage allowed\n";

// In d03114 the memory field is 5, for 8192 MB, and the low digit 4 is the revision that moves the
// second region to 0x4C000000.
char const *const Pi4B_8G_board =
  "  Raspberry Pi Model 4B, Rev 1.4, 8192MB, SoC BCM2711 [d03114]\n"
  "  Warranty intact, OTP reading allowed, OTP programming allowed,"
  " Overvoltage allowed\n";

// Revision 4 moves the second region; the part above 4 GiB is beyond the
// list's address limit.
char const *const Limit_8g =
  "  Limiting 'RAM' region   [ 4c000000,  fbffffff] { b0000000} to"
  "   [ 4c000000,  bcffffff] { 71000000} due to 3024 MB address limit\n"
  "  Dropping 'RAM' region   [100000000, 1ffffffff] {100000000} due to 3024"
  " MB address limit\n";

char const *const Pi4B_4G_board =
  "  Raspberry Pi Model 4B, Rev 1.1, 4096MB, SoC BCM2711 [c03111]\n"
  "  Warranty intact, OTP reading allowed, OTP programming allowed,"
  " Overvoltage allowed\n";

// Used together with Mode::Fail, it narrows the failure to the memory tag, so the board query
// still gets its real answer and the fallback can follow the board's RAM.
void refuse_ram(Vc_mailbox_sim &vc) { vc.faulty_tag = 0x00010005; }

class Rpi_memory_map_test : public testing::TestWithParam<Map_case> {};

// The lists must exist before setup_memory_map() adds to them.
void init_lists()
{
  regions.init(__regs, "regions");
  // The last argument is the 3024 MB address limit: a region crossing it is shortened, one wholly
  // above it is dropped, and either prints a line.
  ram.init(__ram, "RAM", ~0ULL, 0xBD000000ULL);
}

TEST_P(Rpi_memory_map_test, RamRegionsMpspinAndBoardReport)
{
  Map_case const &c = GetParam();
  in_fresh_process([&] {
    Rpi_board_sim board(*c.soc);
    board.route_uart_pins_as_firmware();
    // Set before init(), so the console's clock query already meets this mode; the hook for single
    // faults comes later.
    board.mailbox.mode = c.mode;
    board.mailbox.ram_base = c.ram_base;
    board.mailbox.ram_size = c.ram_size;
    board.mailbox.board_rev = c.board_rev;
    board.timer.step = 1000;   // 1 ms per read: a time-out after 1000 polls
    // The test does the job of the surrounding loader here and sets up the lists itself.
    init_lists();

    Platform_base *p = rpi_platform();
    p->init();
    // Without this the clock query would be counted with the two queries checked below.
    board.mailbox.requests.clear();    // the console's clock query
    if (c.firmware)
      c.firmware(board.mailbox);
    // Only the output of this call is captured; messages printed by init() are not part of the
    // expected text.
    std::string out = capture_stdout([&] { p->setup_memory_map(); });
    EXPECT_EQ(out, c.console);

    // Both queries went to this SoC's mailbox.
    ASSERT_EQ(board.mailbox.requests.size(), 2u);
    // Word 2 of a message is its tag: memory first, then board.
    EXPECT_EQ(board.mailbox.requests[0].msg[2], 0x00010005u);
    EXPECT_EQ(board.mailbox.requests[1].msg[2], 0x00010002u);

    std::vector<Ram_region> got;
    for (Region const *r = ram.begin(); r != ram.end(); ++r)
      {
        got.push_back({r->begin(), r->end()});
        EXPECT_STREQ(r->name(), ".ram");
        // Compares the pointers and not the text, so each region has to refer to the same string.
        EXPECT_EQ(r->name(), ram.begin()->name()) << "one shared name";
        EXPECT_EQ(r->type(), Region::Ram);
        EXPECT_EQ(r->sub_type(), 0);
      }
    // The regions must come in ascending order and without extras, so a dropped or merged one is
    // noticed.
    EXPECT_THAT(got, ElementsAreArray(c.ram));

    // The first 4 KiB are reserved on every board of the table, also where the RAM query fails or
    // the RAM starts at 0x1000. The assert comes before the list's first element is used.
    ASSERT_EQ(regions.end() - regions.begin(), 1);
    Region const &spin = *regions.begin();
    EXPECT_EQ(spin.begin(), 0u);
    EXPECT_EQ(spin.end(), 0xFFFu);
    EXPECT_STREQ(spin.name(), ".mpspin");
    EXPECT_EQ(spin.type(), Region::Arch);
    EXPECT_EQ(spin.sub_type(), 0);
  });
}

using Mode = Vc_mailbox_sim::Mode;

INSTANTIATE_TEST_SUITE_P(Boards, Rpi_memory_map_test, testing::Values(
  Map_case{"Pi3B_1G", &bcm2837, Mode::Answer, 0, 0x3B400000, 0xa02082,
           Pi3B_board, {{0, 0x3B3FFFFF}}},
  Map_case{"Pi4B_2G", &bcm2711, Mode::Answer, 0, 0x3B400000, 0xb03112,
           Pi4B_2G_board, {{0, 0x3B3FFFFF}, {0x40200000, 0x7FFFFFFF}}},
  Map_case{"Pi4B_4G", &bcm2711, Mode::Answer, 0, 0x3B400000, 0xc03111,
           std::string(Limit_4g) + Pi4B_4G_board,
           {{0, 0x3B3FFFFF}, {0x40200000, 0xBCFFFFFF}}},
  Map_case{"Pi4B_8G", &bcm2711, Mode::Answer, 0, 0x3B400000, 0xd03114,
           std::string(Limit_8g) + Pi4B_8G_board,
           {{0, 0x3B3FFFFF}, {0x4C000000, 0xBCFFFFFF}}},
  Map_case{"Flags", &bcm2837, Mode::Answer, 0, 0x3B400000, 0xe2a02082,
           "  Raspberry Pi Model 3B, Rev 1.2, 1024MB, SoC BCM2837 [e2a02082]\n"
           "  Warranty voided, OTP reading disallowed, OTP programming"
           " disallowed, Overvoltage disallowed\n",
           {{0, 0x3B3FFFFF}}},
  Map_case{"OldStyle_0e", &bcm2835, Mode::Answer, 0, 0x1C000000, 0x0e,
           "  Raspberry Model 1 B, Rev 2.0, 512MB\n",
           {{0, 0x1BFFFFFF}}},
  Map_case{"OldStyle_15", &bcm2835, Mode::Answer, 0x1000, 0x0F000000, 0x15,
           "  Raspberry Model 1 A+, Rev 1.1, 256MB\n",
           {{0x1000, 0x0F000FFF}}},
  // A failed RAM query gives a fallback map from 0 up to the board's RAM
  // in its first GiB less the VideoCore's default share (64 MiB, 76 MiB
  // on boards of 1 GiB and more), below the peripherals; a failed board
  // query reads as old-style code 0, a board of 256 MiB.
  Map_case{"QueriesFail_2835", &bcm2835, Mode::Fail, 0, 0x1C000000, 0x0e,
           "Failed to query VC for RAM info\n"
           "Failed to query VC for board info\n" + fallback(192) +
           "  Raspberry Model 1 N/A, Rev 0.0, 256MB\n",
           {{0, 0x0BFFFFFF}}},
  Map_case{"QueriesFail_2711", &bcm2711, Mode::Fail, 0, 0x3B400000, 0xc03111,
           "Failed to query VC for RAM info\n"
           "Failed to query VC for board info\n" + fallback(192) +
           "  Raspberry Model 1 N/A, Rev 0.0, 256MB\n",
           {{0, 0x0BFFFFFF}}},
  // A firmware that never answers: each query ends after its time limit.
  Map_case{"QueriesTimeOut", &bcm2836, Mode::Silent, 0, 0x3B400000, 0xa21041,
           "VC mailbox: no answer to tag 00010005 within 1 s\n"
           "Failed to query VC for RAM info\n"
           "VC mailbox: no answer to tag 00010002 within 1 s\n"
           "Failed to query VC for board info\n" + fallback(192) +
           "  Raspberry Model 1 N/A, Rev 0.0, 256MB\n",
           {{0, 0x0BFFFFFF}}},
  // The RAM query alone fails: the fallback follows the board's RAM and
  // stays in the first GiB, below the blocks above it on a Pi 4, where it
  // ends where the firmware's own first block does.
  Map_case{"Pi4B_4G_RamRefused", &bcm2711, Mode::Fail, 0, 0x3B400000,
           0xc03111,
           "Failed to query VC for RAM info\n" + fallback(948, 76)
           + Limit_4g + Pi4B_4G_board,
           {{0, 0x3B3FFFFF}, {0x40200000, 0xBCFFFFFF}}, refuse_ram},
  Map_case{"Pi4B_8G_RamRefused", &bcm2711, Mode::Fail, 0, 0x3B400000,
           0xd03114,
           "Failed to query VC for RAM info\n" + fallback(948, 76)
           + Limit_8g + Pi4B_8G_board,
           {{0, 0x3B3FFFFF}, {0x4C000000, 0xBCFFFFFF}}, refuse_ram},
  Map_case{"Pi4B_2G_RamRefused", &bcm2711, Mode::Fail, 0, 0x3B400000,
           0xb03112,
           "Failed to query VC for RAM info\n" + fallback(948, 76) +
           Pi4B_2G_board,
           {{0, 0x3B3FFFFF}, {0x40200000, 0x7FFFFFFF}}, refuse_ram},
  // 1 GiB less 76 MiB, below the peripherals from 0x3F000000 on.
  Map_case{"Pi2B_1G_RamRefused", &bcm2836, Mode::Fail, 0, 0x3B400000,
           0xa21041,
           "Failed to query VC for RAM info\n" + fallback(948, 76) +
           "  Raspberry Pi Model 2B, Rev 1.1, 1024MB, SoC BCM2836 [a21041]\n"
           "  Warranty intact, OTP reading allowed, OTP programming allowed,"
           " Overvoltage allowed\n",
           {{0, 0x3B3FFFFF}}, refuse_ram},
  Map_case{"Pi3Ap_512M_RamRefused", &bcm2837, Mode::Fail, 0, 0x1C000000,
           0x9020e0,
           "Failed to query VC for RAM info\n" + fallback(448) +
           "  Raspberry Pi Model 3A+, Rev 1.0, 512MB, SoC BCM2837 [9020e0]\n"
           "  Warranty intact, OTP reading allowed, OTP programming allowed,"
           " Overvoltage allowed\n",
           {{0, 0x1BFFFFFF}}, refuse_ram},
  // An answer of size 0, or one reaching beyond the smaller of 1 GiB and
  // the peripherals (or wrapping the 32-bit end), is a failed query; the
  // fallback follows the board's RAM.
  Map_case{"ZeroSize_2835", &bcm2835, Mode::Answer, 0, 0, 0x0e,
           "VC reports ARM memory at 00000000 of size 0\n"
           "Failed to query VC for RAM info\n" + fallback(448) +
           "  Raspberry Model 1 B, Rev 2.0, 512MB\n",
           {{0, 0x1BFFFFFF}}},
  Map_case{"ZeroSizeAboveZero_2837", &bcm2837, Mode::Answer, 0x1000, 0,
           0xa02082,
           "VC reports ARM memory at 00001000 of size 0\n"
           "Failed to query VC for RAM info\n" + fallback(948, 76) +
           Pi3B_board,
           {{0, 0x3B3FFFFF}}},
  Map_case{"OverPeripherals_2835", &bcm2835, Mode::Answer, 0, 0x20001000,
           0x0e,
           "VC reports ARM memory at 00000000 of size 20001000, beyond"
           " 20000000\n"
           "Failed to query VC for RAM info\n" + fallback(448) +
           "  Raspberry Model 1 B, Rev 2.0, 512MB\n",
           {{0, 0x1BFFFFFF}}},
  Map_case{"UpToPeripherals_2837", &bcm2837, Mode::Answer, 0, 0x3F000000,
           0xa02082, Pi3B_board, {{0, 0x3EFFFFFF}}},
  Map_case{"Wraps_2711", &bcm2711, Mode::Answer, 0xF0000000, 0x20000000,
           0xc03111,
           "VC reports ARM memory at f0000000 of size 20000000, beyond"
           " 40000000\n"
           "Failed to query VC for RAM info\n" + fallback(948, 76)
           + Limit_4g + Pi4B_4G_board,
           {{0, 0x3B3FFFFF}, {0x40200000, 0xBCFFFFFF}}},
  // The success code alone is no answer: each tag needs its response bit
  // and an answer of its length. Without the board, no RAM above 1 GiB.
  Map_case{"BoardTagUnanswered_2711", &bcm2711, Mode::Answer, 0, 0x3B400000,
           0xd03114,
           "VC mailbox: tag 00010002 without its response bit\n"
           "Failed to query VC for board info\n"
           "  Raspberry Model 1 N/A, Rev 0.0, 256MB\n",
           {{0, 0x3B3FFFFF}},
           [](Vc_mailbox_sim &vc) { vc.set_tag_answer(0x00010002, 4); }},
  Map_case{"RamAnswerShort_2837", &bcm2837, Mode::Answer, 0, 0x3B400000,
           0xa02082,
           "VC mailbox: tag 00010005 answered with 4 bytes, 8 needed\n"
           "Failed to query VC for RAM info\n" + fallback(948, 76) + Pi3B_board,
           {{0, 0x3B3FFFFF}},
           [](Vc_mailbox_sim &vc) {
             vc.set_tag_answer(0x00010005, 0x80000004);
           }},
  Map_case{"ForeignAnswers", &bcm2711, Mode::Foreign_first, 0, 0x3B400000,
           0xb03112, Pi4B_2G_board,
           {{0, 0x3B3FFFFF}, {0x40200000, 0x7FFFFFFF}}}),
  [](testing::TestParamInfo<Map_case> const &i) {
    return std::string(i.param.name);
  });

} // namespace

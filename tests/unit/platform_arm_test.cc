#include <gtest/gtest.h>

#include <string.h>
#include <string>
#include <vector>

#include "cpu.h"
#include "cpu_sim.h"
#include "loader_caches.h"
#include "platform_arm.h"
#include "region.h"
#include "startup.h"
#include "support.h"
#include "test_kip.h"
#include "test_platform.h"

namespace {

// The closing text of a loader exit, expected after a panic as well as after a kernel that
// returns.
std::string const Prompt = "\n\x1b[1mKey press reboots...\x1b[m\n"
                           "Rebooting.\n\n";
std::string const Detected = "  Detected HYP kernel, switching to HYP mode\n";
std::string const Non_hyp =
  "  Non-HYP kernel detected but running in HYP mode, switching back.\n";

// The length is given because the text holds zero bytes: 10 for the version, 7 for the feature and
// a terminator for each make 19. Without it the string would end behind the version.
std::string const Hyp_kernel("Morvek 1.0\0arm:hyp\0", 19);
std::string const Svc_kernel("Morvek 1.0\0io\0", 14);

// The ARM layer on a board that may or may not offer a mode switch.
class Arm_board : public Platform_arm
{
public:
  // Switch_lies claims success and leaves the mode alone, which shows whether the caller looks at
  // the CPU again instead of trusting the return value.
  enum Switch { No_switch, Switch_works, Switch_lies };

  void init() override {}
  void setup_memory_map() override {}
  Boot_modules *modules() override { return nullptr; }
  bool probe() override { return true; }
  // The loader does not expect a return from here, so the exception unwinds out of it and back to
  // the test.
  void reboot() override { throw Reboot_called(); }

  // Counts before it decides, so a refused request counts as well. A count of 0 therefore proves
  // that the caller gave up before asking the board.
  bool arm_switch_to_hyp() override
  {
    ++switch_calls;
    if (sw == No_switch)
      return false;
    if (sw == Switch_works)
      cpu_sim.mode = Cpu::Mode_hyp;
    return true;
  }

  // A board with a UART and a reset for the HYP report, where `wires`.
  bool hyp_report_wires(Uart_wire *uart, Reset_wire *reset) override
  {
    *uart = { 0x3f201000, 0x3f201018, 0x20, 0, 0x08, 0 };
    *reset = { 0x3f100024, 0x5a000008, 0x3f10001c, 0x30, 0x5a000020 };
    return wires;
  }

  // Makes the kernel kind found by setup_kernel_config() readable for the tests.
  EL_Support kind() const { return kernel_type; }

  Switch sw = No_switch;
  bool wires = false;
  unsigned switch_calls = 0;
};

class Platform_arm_test : public testing::Test
{
protected:
  // Does not rebuild the board. Tests that vary the switch or count its calls make a local
  // Arm_board for each case, with a Platform_scope of its own.
  void SetUp() override
  {
    cpu_sim.reset();
    regions.init(__regs, "regions");
    ram.init(__ram, "RAM", ~0ULL, 0xBD000000ULL);
  }

  // Runs the setup on the fixture's board and returns its console output; callers that look at
  // registers or the KIP alone drop it.
  std::string configure(Test_kip &k)
  {
    return capture_stdout([&] { board.setup_kernel_config(k.kip()); });
  }

  Arm_board board;
  // Behind board, whose address it takes, and therefore destroyed before it.
  Platform_scope scope{ &board };
};

TEST_F(Platform_arm_test, KernelKindDecidesModeSwitch)
{
  using K = Platform_arm::EL_Support;
  struct Case
  {
    char const *what;
    std::string strings;
    unsigned mode;
    Arm_board::Switch sw;
    K kind;
    std::string out;
    // The mode afterwards, then the number of switches from HYP to SVC and of requests to the
    // board to enter HYP.
    unsigned final_mode, to_svc, switches;
  };
  // The first text is the version and is not searched. The features follow, each ended by a zero
  // byte, up to an empty text, and must match in full: "arm:hypx" and "arm:hy" both fail. In
  // "Morvek\0\0arm:hyp\0" the second zero byte ends the list, so the feature behind it does not
  // count.
  Case const cases[] = {
    { "HYP kernel, already in HYP", Hyp_kernel, Cpu::Mode_hyp,
      Arm_board::No_switch, K::EL2, "", Cpu::Mode_hyp, 0, 0 },
    { "HYP kernel among other features, switch works",
      std::string("v\0io\0arm:hyp\0x\0", 15), Cpu::Mode_svc,
      Arm_board::Switch_works, K::EL2, Detected, Cpu::Mode_hyp, 0, 1 },
    { "non-HYP kernel in HYP goes back to SVC", Svc_kernel, Cpu::Mode_hyp,
      Arm_board::No_switch, K::EL1, Non_hyp, Cpu::Mode_svc, 1, 0 },
    { "non-HYP kernel in SVC", Svc_kernel, Cpu::Mode_svc,
      Arm_board::No_switch, K::EL1, "", Cpu::Mode_svc, 0, 0 },
    { "longer feature text is not arm:hyp",
      std::string("Morvek\0arm:hypx\0", 16), Cpu::Mode_hyp,
      Arm_board::No_switch, K::EL1, Non_hyp, Cpu::Mode_svc, 1, 0 },
    { "shorter feature text is not arm:hyp",
      std::string("Morvek\0arm:hy\0", 14), Cpu::Mode_hyp,
      Arm_board::No_switch, K::EL1, Non_hyp, Cpu::Mode_svc, 1, 0 },
    { "the version text is no feature", std::string("arm:hyp\0", 8),
      Cpu::Mode_hyp, Arm_board::No_switch, K::EL1, Non_hyp, Cpu::Mode_svc,
      1, 0 },
    { "version followed by the empty text", std::string("Morvek\0", 7),
      Cpu::Mode_svc, Arm_board::No_switch, K::EL1, "", Cpu::Mode_svc, 0, 0 },
    { "feature behind the end of the list",
      std::string("Morvek\0\0arm:hyp\0", 16), Cpu::Mode_svc,
      Arm_board::No_switch, K::EL1, "", Cpu::Mode_svc, 0, 0 },
  };

  for (Case const &c : cases)
    {
      SetUp();
      Arm_board b;
      b.sw = c.sw;
      Platform_scope s(&b);
      Test_kip k(c.strings);
      // Set after SetUp(), which resets the simulated CPU.
      cpu_sim.mode = c.mode;

      std::string out = capture_stdout([&] { b.setup_kernel_config(k.kip()); });
      EXPECT_EQ(out, c.out) << c.what;
      EXPECT_EQ(b.kind(), c.kind) << c.what;
      EXPECT_EQ(cpu_sim.mode, c.final_mode) << c.what;
      EXPECT_EQ(cpu_sim.hyp_to_svc_calls, c.to_svc) << c.what;
      EXPECT_EQ(b.switch_calls, c.switches) << c.what;
      // HVBAR goes back as found while it can still be written: in HYP,
      // before the switch (recorded with no switch made yet).
      std::vector<Cpu_op> hyp_restores =
        cpu_sim.ops_of(Cpu_op::Vectors_restore_hyp);
      // One restore for each switch to SVC, and none where the mode stays or HYP is entered.
      EXPECT_EQ(hyp_restores.size(), c.to_svc) << c.what;
      for (Cpu_op const &op : hyp_restores)
        EXPECT_EQ(op.value, 0u) << c.what;
    }
}

namespace {
// A copy made at kernel entry. The log itself may go on growing once the kernel has returned.
std::vector<Cpu_op> ops_seen_by_kernel;
// A plain function without arguments, because boot_kernel() gets a bare address and a capturing
// lambda has none. What it sees must go through a global.
void fake_kernel() { ops_seen_by_kernel = cpu_sim.ops; }
}

TEST_F(Platform_arm_test, KernelIsEnteredWithTheVectorsFoundRestored)
{
  ops_seen_by_kernel.clear();
  expect_reboot([&] {
    board.boot_kernel(reinterpret_cast<unsigned long>(&fake_kernel));
  });
  // Restored first, and only once; the cache maintenance follows.
  ASSERT_FALSE(ops_seen_by_kernel.empty());
  // The position matters as much as the presence: this must be the very first operation, before
  // any cache work.
  EXPECT_EQ(ops_seen_by_kernel[0].kind, Cpu_op::Vectors_restore);
  for (std::size_t i = 1; i < ops_seen_by_kernel.size(); ++i)
    EXPECT_NE(ops_seen_by_kernel[i].kind, Cpu_op::Vectors_restore) << i;
}

TEST_F(Platform_arm_test, HypKernelThatCannotGetHypPanics)
{
  struct Case
  {
    char const *what;
    // Member function of Cpu_sim that loads the registers of one core.
    void (Cpu_sim::*core)();
    unsigned id_pfr1;   // 0: as the core has it
    Arm_board::Switch sw;
    std::string message;
    unsigned switches;
  };
  // Three conditions are tested in turn: the CPU has the extensions, the board offers a switch,
  // and the CPU really is in HYP afterwards. The ARM1176 case has a working switch and still
  // expects 0 calls, so the CPU check must come first. The lying switch passes the second
  // condition and fails the third.
  Case const cases[] = {
    { "board without switch (Cortex-A7)", &Cpu_sim::cortex_a7, 0,
      Arm_board::No_switch,
      "\nNo switching functionality available on this platform.\n", 1 },
    { "board without switch (Cortex-A72)", &Cpu_sim::cortex_a72, 0,
      Arm_board::No_switch,
      "\nNo switching functionality available on this platform.\n", 1 },
    { "ARM1176 has no Virtualization Extensions", &Cpu_sim::arm1176, 0,
      Arm_board::Switch_works,
      "\nCPU does not support Virtualization Extensions\n", 0 },
    { "Cortex-A without the extension bits", &Cpu_sim::cortex_a53,
      0x00000011, Arm_board::Switch_works,
      "\nCPU does not support Virtualization Extensions\n", 0 },
    { "switch reports success but stays in SVC", &Cpu_sim::cortex_a7, 0,
      Arm_board::Switch_lies,
      "\nFailed to switch to HYP as required by Morvek.\n", 1 },
  };

  for (Case const &c : cases)
    {
      SetUp();
      (cpu_sim.*c.core)();
      // Replaces the core's own value, so it must follow the core setup. In 0x00000011 bits 12 to
      // 15, the virtualization field of ID_PFR1, are zero.
      if (c.id_pfr1)
        cpu_sim.id_c1[1] = c.id_pfr1;
      cpu_sim.mode = Cpu::Mode_svc;
      Arm_board b;
      b.sw = c.sw;
      Platform_scope s(&b);
      Test_kip k(Hyp_kernel);

      std::string out = expect_reboot([&] { b.setup_kernel_config(k.kip()); });
      // Compares the whole output: the switch is announced before the conditions are checked, so
      // that text comes first in every failure.
      EXPECT_EQ(out, Detected + c.message + "\n" + Prompt) << c.what;
      EXPECT_EQ(b.switch_calls, c.switches) << c.what;
      EXPECT_EQ(cpu_sim.hyp_to_svc_calls, 0u) << c.what;
    }
}

TEST_F(Platform_arm_test, CpuIdentificationGoesIntoTheKip)
{
  struct Case
  {
    char const *what;
    void (Cpu_sim::*core)();
    unsigned midr;   // 0: as the core has it
    bool feature_words;
  };
  // The architecture field is bits 16 to 19 of MIDR: 7 in 0x4107b360, 6 in 0x4106b360 and 1 in
  // 0x41018200. The feature words are expected for 7 and 0xF; for 6 and 1 they must stay
  // unwritten.
  Case const cases[] = {
    { "Cortex-A7", &Cpu_sim::cortex_a7, 0, true },
    { "Cortex-A53", &Cpu_sim::cortex_a53, 0, true },
    // The ARM1176 reports the CPUID scheme (0xF) as well.
    { "ARM1176", &Cpu_sim::arm1176, 0, true },
    { "architecture field 7", &Cpu_sim::cortex_a7, 0x4107b360, true },
    { "architecture field 6", &Cpu_sim::cortex_a7, 0x4106b360, false },
    { "architecture field 1", &Cpu_sim::cortex_a7, 0x41018200, false },
  };

  for (Case const &c : cases)
    {
      SetUp();
      (cpu_sim.*c.core)();
      if (c.midr)
        cpu_sim.midr = c.midr;
      // A different value for each register, so that two words stored in each other's place are
      // noticed.
      cpu_sim.tcmtr = 0x11;
      cpu_sim.tlbtr = 0x22;
      cpu_sim.revidr = 0x33;
      cpu_sim.id_c1[2] = 0x44;
      cpu_sim.id_c1[3] = 0x55;
      cpu_sim.id_c1[5] = 0x66;
      cpu_sim.id_c1[6] = 0x77;
      cpu_sim.id_c1[7] = 0x88;
      Test_kip k(Svc_kernel);
      unsigned char *kip = k.mem;
      // Marks the whole block, 6 identification and 14 feature words of 4 bytes, from 260 to 339.
      // A word that setup skips keeps 0xeeeeeeee, and byte 340 keeps the 0 it had.
      memset(kip + 260, 0xee, 80);
      configure(k);

      // Copies the bytes out, which needs neither alignment nor a cast of the byte array to a word
      // pointer.
      auto word = [&](unsigned off) {
        qz_uint32_t v;
        memcpy(&v, kip + off, 4);
        return v;
      };
      EXPECT_EQ(word(260), cpu_sim.midr) << c.what;
      EXPECT_EQ(word(264), cpu_sim.ctr) << c.what;
      EXPECT_EQ(word(268), 0x11u) << c.what;
      EXPECT_EQ(word(272), 0x22u) << c.what;
      EXPECT_EQ(word(276), cpu_sim.mpidr) << c.what;
      EXPECT_EQ(word(280), 0x33u) << c.what;

      // In KIP order: the eight c1 words, then the six c2 words. The literals are the values set
      // above for c1 words 2, 3, 5, 6 and 7.
      unsigned const expected[14] = {
        cpu_sim.id_c1[0], cpu_sim.id_c1[1], 0x44, 0x55,
        cpu_sim.id_c1[4], 0x66, 0x77, 0x88,
        cpu_sim.id_c2[0], cpu_sim.id_c2[1], cpu_sim.id_c2[2],
        cpu_sim.id_c2[3], cpu_sim.id_c2[4], cpu_sim.id_c2[5],
      };
      // Word 0 lies at 284 and word 13 at 336, so the last one ends right at 339.
      for (unsigned i = 0; i < 14; ++i)
        EXPECT_EQ(word(284 + 4 * i),
                  c.feature_words ? expected[i] : 0xeeeeeeeeu)
          << c.what << ": word at KIP offset " << 284 + 4 * i;
      // Nothing behind the block.
      EXPECT_EQ(kip[340], 0) << c.what;
    }
}

TEST_F(Platform_arm_test, ReservesCpuParkingCodeInsideLoaderRegion)
{
  Test_kip k(Svc_kernel);
  // The loader's own region goes in first, then setup adds the parking code inside it; optimize()
  // must leave both as separate entries.
  init_regions();
  configure(k);
  regions.optimize();

  ASSERT_EQ(regions.end() - regions.begin(), 2);
  Region const *boot = nullptr, *own = nullptr;
  // Any region not named ".cpu_boot" is taken as the loader's. With exactly two entries, both
  // pointers are set only if there is one of each.
  for (Region const *r = regions.begin(); r != regions.end(); ++r)
    (strcmp(r->name(), ".cpu_boot") == 0 ? boot : own) = r;
  ASSERT_TRUE(boot && own);

  EXPECT_EQ(boot->begin(), (unsigned long)cpu_bootup_code_start);
  // The end symbol points one byte behind the code, while region ends are inclusive.
  EXPECT_EQ(boot->end(), (unsigned long)cpu_bootup_code_end - 1);
  EXPECT_EQ(boot->type(), Region::Root);
  EXPECT_EQ(boot->sub_type(), 0);
  EXPECT_STREQ(own->name(), ".kelvarine");
  EXPECT_TRUE(own->contains(*boot));

  // Stored in front of the loader's region, printed behind it.
  EXPECT_EQ(boot, regions.begin());
  std::string dump = capture_stdout([] { regions.dump(); });
  // Searched without the leading dot, because the dump prints the names without it.
  size_t own_line = dump.find(" kelvarine\n");
  size_t boot_line = dump.find(" cpu_boot\n");
  ASSERT_NE(own_line, std::string::npos) << dump;
  ASSERT_NE(boot_line, std::string::npos) << dump;
  EXPECT_LT(own_line, boot_line) << dump;
}

// --- kernel entry -----------------------------------------------------

// The CPU operations done by the time the kernel's first instruction runs.
std::vector<Cpu_op> ops_at_kernel_entry;
// Shows that the kernel was entered exactly once, which the copied log alone could not tell.
unsigned kernel_entries;

// Takes the log before it returns, so that nothing done by the loader's exit gets into the
// comparison.
void kernel_entry_probe()
{
  ops_at_kernel_entry = cpu_sim.ops;
  ++kernel_entries;
}

// Every line of the simulated Cortex geometry (cpu_sim.cc): L1 data with 4
// ways and 2 sets, unified L2 with 8 ways and 4 sets, 64-byte lines; the
// way number in the top bits, the level in bits 1 to 3. A DSB behind each
// level: L2's operations must not overtake L1's (Cortex-A7 erratum
// 814220).
std::vector<Cpu_op> cortex_clean_by_set_and_way()
{
  std::vector<Cpu_op> r;
  for (unsigned way = 0; way < 4; ++way)
    for (unsigned set = 0; set < 2; ++set)
      r.push_back({ Cpu_op::Dcache_clean_setway, (way << 30) | (set << 6), 0 });
  r.push_back({ Cpu_op::Dsb_sy, 0, 0 });
  for (unsigned way = 0; way < 8; ++way)
    for (unsigned set = 0; set < 4; ++set)
      r.push_back({ Cpu_op::Dcache_clean_setway,
                    (way << 29) | (set << 6) | (1 << 1), 0 });
  r.push_back({ Cpu_op::Dsb_sy, 0, 0 });
  return r;
}

TEST_F(Platform_arm_test, KernelGetsTheCachesAsFoundAfterMaintenance)
{
  // The first barrier completes earlier writes before the instruction cache and branch predictor
  // are dropped. The second waits for that to finish, and the ISB makes the following fetches use
  // the result.
  std::vector<Cpu_op> const cortex_tail = {
    { Cpu_op::Dsb_sy, 0, 0 }, { Cpu_op::Icache_inv_all, 0, 0 },
    { Cpu_op::Bp_inv_all, 0, 0 }, { Cpu_op::Dsb_sy, 0, 0 },
    { Cpu_op::Isb_sy, 0, 0 } };
  std::vector<Cpu_op> cortex_clean = cortex_clean_by_set_and_way();
  cortex_clean.insert(cortex_clean.end(), cortex_tail.begin(),
                      cortex_tail.end());
  unsigned const CI = SCTLR_C | SCTLR_I;

  struct Case
  {
    char const *what;
    void (Cpu_sim::*core)();
    unsigned mode, sctlr, hsctlr;   // as the entry code left them
    bool moved;
    // Which register is written shows that the code went by the current mode; the value shows that
    // the found bits came back.
    Cpu_op ctlr_write;              // the C and I bits for the kernel
    std::vector<Cpu_op> ops;
  };
  // The data cache is cleaned only where the C bit was found on in the control register of the
  // current mode. Otherwise the tail alone is expected. Start turns the instruction cache on, so
  // "found off" needs a write of 0 to turn it off again, and SCTLR_A in the first case must
  // survive the round trip.
  Case const cases[] = {
    { "Cortex-A7 in SVC, instruction cache found on", &Cpu_sim::cortex_a7,
      Cpu::Mode_svc, SCTLR_A | SCTLR_I, 0, false,
      { Cpu_op::Sctlr_write, SCTLR_A | SCTLR_I, 0 }, cortex_tail },
    { "Cortex-A7 in SVC, found off", &Cpu_sim::cortex_a7, Cpu::Mode_svc, 0,
      0, false, { Cpu_op::Sctlr_write, 0, 0 }, cortex_tail },
    { "Cortex-A7, SCTLR.C found on", &Cpu_sim::cortex_a7, Cpu::Mode_svc,
      SCTLR_C, 0, false, { Cpu_op::Sctlr_write, SCTLR_C, 0 }, cortex_clean },
    // The move ran with both off, and the kernel gets them so.
    { "Cortex-A7, moved", &Cpu_sim::cortex_a7, Cpu::Mode_svc, 0, 0, true,
      { Cpu_op::Sctlr_write, 0, 0 }, cortex_tail },
    { "Cortex-A53 in HYP, HSCTLR.C found on", &Cpu_sim::cortex_a53,
      Cpu::Mode_hyp, 0, SCTLR_C, false, { Cpu_op::Hsctlr_write, SCTLR_C, 0 },
      cortex_clean },
    // SCTLR is not HYP mode's own: its bits say nothing there.
    { "Cortex-A72 in HYP, only SCTLR.C on", &Cpu_sim::cortex_a72,
      Cpu::Mode_hyp, CI, 0, false, { Cpu_op::Hsctlr_write, 0, 0 },
      cortex_tail },
    { "ARM1176, data cache found on", &Cpu_sim::arm1176, Cpu::Mode_svc,
      SCTLR_C, 0, false, { Cpu_op::Sctlr_write, SCTLR_C, 0 },
      { { Cpu_op::Dcache_clean_all, 0, 0 }, { Cpu_op::Dsb_cp15, 0, 0 },
        { Cpu_op::Dsb_cp15, 0, 0 }, { Cpu_op::Icache_inv_all_arm1176, 0, 0 },
        { Cpu_op::Bp_inv_all, 0, 0 }, { Cpu_op::Dsb_cp15, 0, 0 },
        { Cpu_op::Isb_cp15, 0, 0 } } },
  };

  for (Case const &c : cases)
    {
      SCOPED_TRACE(c.what);
      SetUp();
      (cpu_sim.*c.core)();
      cpu_sim.mode = c.mode;
      cpu_sim.sctlr = c.sctlr;
      cpu_sim.hsctlr = c.hsctlr;
      // Set before start(), along with the registers, so that the cache code finds the state of
      // the case from its first step.
      crt0_image_moved = c.moved;
      Loader_caches::start();
      // Drops what start() logged; from here on the log holds the work of boot_kernel() alone.
      cpu_sim.ops.clear();
      kernel_entries = 0;

      // A kernel that returns ends the loader like an exit.
      std::string out = expect_reboot([&] {
        board.boot_kernel(reinterpret_cast<unsigned long>(&kernel_entry_probe));
      });
      EXPECT_EQ(kernel_entries, 1u);
      // The vectors found are put back, then the caches as the kernel gets
      // them, and the instruction cache dropped behind that.
      std::vector<Cpu_op> expected = { { Cpu_op::Vectors_restore, 0, 0 },
                                       c.ctlr_write };
      expected.insert(expected.end(), c.ops.begin(), c.ops.end());
      // The full sequence is compared, so an extra, missing or misplaced operation fails the case.
      EXPECT_EQ(ops_at_kernel_entry, expected);
      // Nothing but the exit text: entering the kernel prints no message of its own.
      EXPECT_EQ(out, Prompt);
    }
}

// The loader's start: the instruction cache invalidated, then on in the
// control register of the mode it runs in.
TEST_F(Platform_arm_test, LoaderRunsWithTheInstructionCacheOn)
{
  struct Case
  {
    char const *what;
    void (Cpu_sim::*core)();
    unsigned mode;
    std::vector<Cpu_op> ops;
  };
  // The cache is invalidated before it is enabled, or old lines could be hit at once. The barrier
  // ahead completes pending writes. The ARM1176 has its own barrier and invalidate operations but
  // needs the same order.
  Case const cases[] = {
    { "Cortex-A7 in SVC", &Cpu_sim::cortex_a7, Cpu::Mode_svc,
      { { Cpu_op::Dsb_sy, 0, 0 }, { Cpu_op::Icache_inv_all, 0, 0 },
        { Cpu_op::Sctlr_write, SCTLR_A | SCTLR_I, 0 } } },
    { "Cortex-A53 in HYP", &Cpu_sim::cortex_a53, Cpu::Mode_hyp,
      { { Cpu_op::Dsb_sy, 0, 0 }, { Cpu_op::Icache_inv_all, 0, 0 },
        { Cpu_op::Hsctlr_write, SCTLR_A | SCTLR_I, 0 } } },
    { "ARM1176", &Cpu_sim::arm1176, Cpu::Mode_svc,
      { { Cpu_op::Dsb_cp15, 0, 0 }, { Cpu_op::Icache_inv_all_arm1176, 0, 0 },
        { Cpu_op::Sctlr_write, SCTLR_A | SCTLR_I, 0 } } },
  };
  for (Case const &c : cases)
    {
      SCOPED_TRACE(c.what);
      SetUp();
      (cpu_sim.*c.core)();
      cpu_sim.mode = c.mode;
      cpu_sim.sctlr = SCTLR_A;
      cpu_sim.hsctlr = SCTLR_A;
      Loader_caches::start();
      EXPECT_EQ(cpu_sim.ops, c.ops);
    }
}

// HYP mode as a kernel in SVC mode finds it: MIDR and MPIDR reading as in
// HYP, every trap and timer control the firmware may have left (those of
// the performance monitors and debug registers too, HPMN kept), the HYP
// timer stopped, SCTLR's fields that nobody set as a reset into PL1 leaves
// them, written in HYP before the switch; the instruction cache on again
// in SVC behind it. HVBAR, which cannot be written once HYP is left, at
// the HYP report where the board gives one, else as found.
TEST_F(Platform_arm_test, LeavingHypOpensTimersAndTrapsBeforeTheSwitch)
{
  unsigned const Hcptr_all_traps = 0x8010bfff;
  // TPMCR, TPM, HPME, TDE, TDA, TDOSA, TDRA and HPMN = 6.
  unsigned const Hdcr_all_traps = 0xfe6;
  // The MMU on, WXN and UWXN, SED and ITD, EE and TE set, CP15BEN clear:
  // each the wrong way; alignment checking kept.
  unsigned const Sctlr_found = SCTLR_M | SCTLR_A | SCTLR_ITD | SCTLR_SED
                               | SCTLR_WXN | SCTLR_UWXN | SCTLR_EE | SCTLR_TE;
  unsigned const Sctlr_for_kernel = SCTLR_A | SCTLR_CP15BEN;
  std::vector<Cpu_op> const opened = {
    { Cpu_op::Vpidr_write, 0x410fd034, 0 },
    { Cpu_op::Vmpidr_write, 0x80000000, 0 },
    { Cpu_op::Cnthctl_write, 0x10 | CNTHCTL_PL1PCTEN | CNTHCTL_PL1PCEN, 0 },
    { Cpu_op::Cntvoff_write, 0, 0 }, { Cpu_op::Hcr_write, 0, 0 },
    { Cpu_op::Hstr_write, 0, 0 }, { Cpu_op::Hcptr_write, 0x33ff, 0 },
    { Cpu_op::Hdcr_write, 6, 0 }, { Cpu_op::Cntv_ctl_write, 0x4, 0 },
    { Cpu_op::Cnthp_ctl_write, 0, 0 },
    { Cpu_op::Sctlr_write, Sctlr_for_kernel, 0 },
    { Cpu_op::Hyp_to_svc, Cpu::Mode_svc, 0 },
    { Cpu_op::Dsb_sy, 0, 0 }, { Cpu_op::Icache_inv_all, 0, 0 },
    { Cpu_op::Sctlr_write, Sctlr_for_kernel | SCTLR_I, 0 } };
  auto behind = [&](Cpu_op first) {
    std::vector<Cpu_op> r = { first };
    r.insert(r.end(), opened.begin(), opened.end());
    return r;
  };
  struct Case
  {
    char const *what;
    std::string kernel;
    unsigned mode;
    bool wires;
    std::vector<Cpu_op> ops;
  };
  Case const cases[] = {
    { "non-HYP kernel in HYP", Svc_kernel, Cpu::Mode_hyp, false,
      behind({ Cpu_op::Vectors_restore_hyp, 0, 0 }) },
    { "non-HYP kernel in HYP, HYP report", Svc_kernel, Cpu::Mode_hyp, true,
      behind({ Cpu_op::Hyp_report_install, 0x3f201000, 0 }) },
    // A HYP kernel keeps HYP mode as the firmware left it.
    { "HYP kernel in HYP", Hyp_kernel, Cpu::Mode_hyp, true, {} },
    { "non-HYP kernel in SVC", Svc_kernel, Cpu::Mode_svc, true, {} },
  };
  for (Case const &c : cases)
    {
      SCOPED_TRACE(c.what);
      SetUp();
      board.wires = c.wires;
      cpu_sim.cortex_a53();
      cpu_sim.mode = c.mode;
      // Every trap set, the physical timer closed to PL1 (an event-stream
      // bit kept), the virtual timer running and due (ISTATUS set).
      cpu_sim.hcptr = Hcptr_all_traps;
      cpu_sim.hdcr = Hdcr_all_traps;
      cpu_sim.cnthctl = 0x10;
      cpu_sim.cntv_ctl = 0x5;
      cpu_sim.sctlr = Sctlr_found;
      Test_kip k(c.kernel);
      configure(k);
      EXPECT_EQ(cpu_sim.ops, c.ops);
      // What the loader's cache maintenance and the kernel go by.
      EXPECT_EQ(Cpu::midr(), 0x410fd034u);
      EXPECT_EQ(Cpu::mpidr(), 0x80000000u);
    }
}

} // namespace

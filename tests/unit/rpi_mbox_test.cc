// The firmware mailbox exchange against the simulated VideoCore, and the
// decoding of board revision codes.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "board_sim_bus.h"
#include "cpu_sim.h"
#include "rpi_mbox.h"
#include "rpi_sim_devices.h"

using testing::ElementsAre;
using testing::ElementsAreArray;

namespace {

unsigned long const Base = 0x3F000000;
unsigned long const Mbox = Base + 0xB880;

struct Mbox_fixture : testing::Test
{
  Mbox_fixture() { Mmio_bus::clear_log(); cpu_sim.reset(); }
  ~Mbox_fixture() { cpu_sim.reset(); }
  Vc_mailbox_sim vc{Base};
};

using Mbox_call_test = Mbox_fixture;

TEST_F(Mbox_call_test, ArmMemoryRequestWordsAndAnswer)
{
  vc.ram_base = 0x1000;
  vc.ram_size = 0x3B400000;

  Mbox_armmem m(Base);
  ASSERT_TRUE(m.call());
  EXPECT_EQ(m.base(), 0x1000u);
  EXPECT_EQ(m.size(), 0x3B400000u);

  ASSERT_EQ(vc.requests.size(), 1u);
  Vc_mailbox_sim::Request const &r = vc.requests[0];
  EXPECT_THAT(r.msg, ElementsAre(32, 0, 0x00010005, 8, 0, 0, 0, 0));

  // The word is the message's own address with channel 8; the message lies
  // inside the object, on a 128-byte boundary.
  unsigned long msg = r.word & ~0xFUL;
  EXPECT_EQ(r.word & 0xF, 8u);
  EXPECT_EQ(msg % 128, 0u);
  EXPECT_GE(msg, reinterpret_cast<unsigned long>(&m));
  EXPECT_LE(msg + 32, reinterpret_cast<unsigned long>(&m) + sizeof(m));

  EXPECT_THAT(Mmio_bus::log(),
              ElementsAre(mmio_write(Mbox + 0x20, 4, r.word),
                          mmio_read(Mbox + 0x18, 4, 0),
                          mmio_read(Mbox + 0x00, 4, r.word)));
}

TEST_F(Mbox_call_test, BoardRevisionRequest)
{
  vc.board_rev = 0xa02082;

  Mbox_boardrev b(Base);
  ASSERT_TRUE(b.call());
  EXPECT_EQ(b.rev_raw(), 0xa02082u);
  ASSERT_EQ(vc.requests.size(), 1u);
  EXPECT_THAT(vc.requests[0].msg,
              ElementsAre(32, 0, 0x00010002, 8, 0, 0, 0, 0));
}

TEST_F(Mbox_call_test, WaitsWhileTheMailboxIsEmpty)
{
  vc.busy_polls = 3;
  vc.board_rev = 0xc03111;

  Mbox_boardrev b(Base);
  ASSERT_TRUE(b.call());
  EXPECT_EQ(b.rev_raw(), 0xc03111u);

  unsigned w = vc.requests.at(0).word;
  EXPECT_THAT(Mmio_bus::log(),
              ElementsAre(mmio_write(Mbox + 0x20, 4, w),
                          mmio_read(Mbox + 0x18, 4, 0x40000000),
                          mmio_read(Mbox + 0x18, 4, 0x40000000),
                          mmio_read(Mbox + 0x18, 4, 0x40000000),
                          mmio_read(Mbox + 0x18, 4, 0),
                          mmio_read(Mbox + 0x00, 4, w)));
}

// The VideoCore reads the message from memory and writes its answer there:
// the message line is written back before the mailbox write and dropped
// after the matching answer, the answer register's line before each poll.
// Each line operation sits between two barriers of the core's form.
TEST(Mbox_cache_test, MaintenanceAroundTheExchange)
{
  struct Case
  {
    char const *what;
    void (Cpu_sim::*core)();
    Cpu_op::Kind dsb;
  };
  Case const cases[] = {
    { "ARM1176", &Cpu_sim::arm1176, Cpu_op::Dsb_cp15 },
    { "Cortex-A7", &Cpu_sim::cortex_a7, Cpu_op::Dsb_sy },
    { "Cortex-A72", &Cpu_sim::cortex_a72, Cpu_op::Dsb_sy },
  };

  for (Case const &c : cases)
    {
      SCOPED_TRACE(c.what);
      Mmio_bus::clear_log();
      cpu_sim.reset();
      (cpu_sim.*c.core)();
      Vc_mailbox_sim vc(Base);
      vc.busy_polls = 2;

      Mbox_boardrev b(Base);
      ASSERT_TRUE(b.call());
      unsigned long msg = vc.requests.at(0).word & ~0xFUL;
      // Bus accesses: the write, three status reads, the answer.
      ASSERT_EQ(Mmio_bus::log().size(), 5u);

      std::vector<Cpu_op> lines;
      for (size_t i = 0; i < cpu_sim.ops.size(); ++i)
        {
          Cpu_op const &op = cpu_sim.ops[i];
          if (op.kind != Cpu_op::Dcache_clean_line
              && op.kind != Cpu_op::Dcache_inv_line)
            continue;
          lines.push_back(op);
          ASSERT_GT(i, 0u);
          ASSERT_LT(i + 2, cpu_sim.ops.size());
          EXPECT_EQ(cpu_sim.ops[i - 1].kind, c.dsb) << op;
          EXPECT_EQ(cpu_sim.ops[i + 1].kind, Cpu_op::Icache_inv_all) << op;
          EXPECT_EQ(cpu_sim.ops[i + 2].kind, c.dsb) << op;
        }
      EXPECT_THAT(lines, ElementsAre(
        Cpu_op{Cpu_op::Dcache_clean_line, msg, 0},
        Cpu_op{Cpu_op::Dcache_clean_line, Mbox + 0x20, 1},
        Cpu_op{Cpu_op::Dcache_inv_line, Mbox + 0x00, 1},
        Cpu_op{Cpu_op::Dcache_inv_line, Mbox + 0x00, 2},
        Cpu_op{Cpu_op::Dcache_inv_line, Mbox + 0x00, 3},
        Cpu_op{Cpu_op::Dcache_inv_line, msg, 5}));
      // Nothing but these and their barriers.
      EXPECT_EQ(cpu_sim.ops.size(), 4 * lines.size());
    }
  cpu_sim.reset();
}

TEST_F(Mbox_call_test, ForeignAnswerIsConsumedAndDropped)
{
  vc.mode = Vc_mailbox_sim::Mode::Foreign_first;
  vc.ram_size = 0x1000000;

  Mbox_armmem m(Base);
  ASSERT_TRUE(m.call());
  EXPECT_EQ(m.size(), 0x1000000u);
  EXPECT_TRUE(vc.answers.empty());

  unsigned w = vc.requests.at(0).word;
  unsigned foreign = vc.foreign_answers.at(0);
  ASSERT_NE(foreign, w);
  EXPECT_THAT(Mmio_bus::log(),
              ElementsAre(mmio_write(Mbox + 0x20, 4, w),
                          mmio_read(Mbox + 0x18, 4, 0),
                          mmio_read(Mbox + 0x00, 4, foreign),
                          mmio_read(Mbox + 0x18, 4, 0),
                          mmio_read(Mbox + 0x00, 4, w)));
}

TEST_F(Mbox_call_test, FailureLeavesTheRequestValues)
{
  vc.mode = Vc_mailbox_sim::Mode::Fail;
  vc.ram_base = 0x1000;
  vc.ram_size = 0x2000;

  Mbox_armmem m(Base);
  EXPECT_FALSE(m.call());
  EXPECT_EQ(m.base(), 0u);
  EXPECT_EQ(m.size(), 0u);

  Mbox_boardrev b(Base);
  EXPECT_FALSE(b.call());
  EXPECT_EQ(b.rev_raw(), 0u);
}

TEST_F(Mbox_call_test, MailboxLiesAtThePeripheralBase)
{
  Vc_mailbox_sim vc2711(0xFE000000);
  vc2711.ram_size = 0x3B400000;

  Mbox_armmem m(0xFE000000);
  ASSERT_TRUE(m.call());
  EXPECT_EQ(m.size(), 0x3B400000u);
  EXPECT_TRUE(vc.requests.empty());
  EXPECT_EQ(Mmio_bus::log().at(0).addr, 0xFE00B8A0u);
}

Mbox_boardrev query_board(unsigned code)
{
  Vc_mailbox_sim vc(Base);
  vc.board_rev = code;
  Mbox_boardrev b(Base);
  EXPECT_TRUE(b.call());
  return b;
}

struct Decode_case
{
  unsigned code;
  char const *type;
  char const *processor;
  unsigned mem_mb;
  unsigned old_rev;   // old-style codes only
};

std::ostream &operator << (std::ostream &os, Decode_case const &c)
{
  return os << std::hex << "0x" << c.code;
}

class Board_decode_test : public testing::TestWithParam<Decode_case> {};

TEST_P(Board_decode_test, TypeProcessorMemory)
{
  Decode_case const &c = GetParam();
  Mbox_boardrev b = query_board(c.code);

  EXPECT_STREQ(b.type_str(), c.type);
  if (b.new_flag())
    EXPECT_STREQ(b.processor_str(), c.processor);
  else
    EXPECT_EQ(b.old_rev_encoded(), c.old_rev);
  EXPECT_EQ(b.memory_size_mb(), c.mem_mb);
}

unsigned new_code(unsigned type, unsigned processor, unsigned memory,
                  unsigned revision = 0)
{
  return 1u << 23 | memory << 20 | processor << 12 | type << 4 | revision;
}

INSTANTIATE_TEST_SUITE_P(NewStyle, Board_decode_test, testing::Values(
  Decode_case{0xa02082, "3B", "BCM2837", 1024, 0},
  Decode_case{0xc03111, "4B", "BCM2711", 4096, 0},
  Decode_case{new_code(0, 0, 0), "A", "BCM2835", 256, 0},
  Decode_case{new_code(4, 1, 1), "2B", "BCM2836", 512, 0},
  Decode_case{new_code(7, 2, 2), "Unknown", "BCM2837", 1024, 0},
  Decode_case{new_code(15, 2, 2), "Internal use only", "BCM2837", 1024, 0},
  Decode_case{new_code(18, 2, 3), "Zero 2 W", "BCM2837", 2048, 0},
  Decode_case{new_code(20, 3, 5), "CM4", "BCM2711", 8192, 0},
  Decode_case{new_code(21, 3, 4), "Unknown", "BCM2711", 4096, 0},
  Decode_case{new_code(0xff, 3, 4), "Unknown", "BCM2711", 4096, 0},
  Decode_case{new_code(17, 4, 4), "4B", "Unknown", 4096, 0},
  Decode_case{new_code(17, 0xf, 4), "4B", "Unknown", 4096, 0},
  Decode_case{new_code(17, 3, 6), "4B", "BCM2711", 256, 0},
  Decode_case{new_code(17, 3, 7), "4B", "BCM2711", 256, 0}));

INSTANTIATE_TEST_SUITE_P(OldStyle, Board_decode_test, testing::Values(
  Decode_case{0x00, "N/A", nullptr, 256, 0x00},
  Decode_case{0x01, "N/A", nullptr, 256, 0x00},
  Decode_case{0x02, "B", nullptr, 256, 0x10},
  Decode_case{0x07, "A", nullptr, 256, 0x20},
  Decode_case{0x0c, "N/A", nullptr, 256, 0x00},
  Decode_case{0x0d, "B", nullptr, 512, 0x20},
  Decode_case{0x0e, "B", nullptr, 512, 0x20},
  Decode_case{0x10, "B+", nullptr, 512, 0x12},
  Decode_case{0x11, "CM1", nullptr, 512, 0x10},
  Decode_case{0x12, "A+", nullptr, 256, 0x11},
  Decode_case{0x15, "A+", nullptr, 256, 0x11},
  Decode_case{0x16, "Unknown", nullptr, 256, 0x00},
  Decode_case{0x1000002, "Unknown", nullptr, 256, 0x00},
  Decode_case{0x7fffff, "Unknown", nullptr, 256, 0x00}));

TEST(Board_fields, NewStyleCodeFieldsAndFlags)
{
  struct Case
  {
    unsigned code;
    unsigned revision, type, processor, manufacturer, memory;
    bool voided, otp_read, otp_prog, overvolt;
  } const cases[] = {
    { 0x00a02082, 2, 8, 2, 0, 2, false, false, false, false },
    { 0x00c03111, 1, 17, 3, 0, 4, false, false, false, false },
    { 0x02d5a0e4, 4, 14, 10, 5, 5, true, false, false, false },
    { 0xe0f9fff7, 7, 0xff, 0xf, 9, 7, false, true, true, true },
    { 0x20800000, 0, 0, 0, 0, 0, false, true, false, false },
    { 0x40800000, 0, 0, 0, 0, 0, false, false, true, false },
    { 0x80800000, 0, 0, 0, 0, 0, false, false, false, true },
  };

  for (Case const &c : cases)
    {
      SCOPED_TRACE(testing::Message() << std::hex << "code 0x" << c.code);
      Mbox_boardrev b = query_board(c.code);
      EXPECT_TRUE(b.new_flag());
      EXPECT_EQ(b.revision(), c.revision);
      EXPECT_EQ(b.type(), c.type);
      EXPECT_EQ(b.processor(), c.processor);
      EXPECT_EQ(b.manufacturer(), c.manufacturer);
      EXPECT_EQ(b.memory(), c.memory);
      EXPECT_EQ(b.warrenty_voided(), c.voided);
      EXPECT_EQ(b.otp_reading_disallowed(), c.otp_read);
      EXPECT_EQ(b.otp_programming_disallowed(), c.otp_prog);
      EXPECT_EQ(b.overvoltage_disallowed(), c.overvolt);
    }
}

TEST(Board_fields, BitTwentyThreeSelectsTheStyle)
{
  EXPECT_FALSE(query_board(0x0e).new_flag());
  EXPECT_FALSE(query_board(0xff7fffff).new_flag());
  EXPECT_TRUE(query_board(0x00800000).new_flag());
}

} // namespace

// The firmware mailbox exchange against the simulated VideoCore, and the
// decoding of board revision codes.

#include <cstdio>
#include <utility>
#include <vector>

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
// The tests reach the block's registers by offset from here: 0x38 is the write side's status, 0x20
// takes the request word, 0x18 is the read side's status and 0x00 holds the answer.
unsigned long const Mbox = Base + 0xB880;

struct Mbox_fixture : testing::Test
{
  // The bus log and the simulated CPU are shared by the tests of this program. The members are
  // constructed before this body runs, so anything their constructors might log is cleared as well
  // and a test starts with an empty log.
  Mbox_fixture() { Mmio_bus::clear_log(); cpu_sim.reset(); }
  // Resets the CPU a second time so that its state does not carry over into a test that does not
  // use this fixture.
  ~Mbox_fixture() { cpu_sim.reset(); }
  Vc_mailbox_sim vc{Base};
  Systimer_sim timer{Base};
};

// The accesses of the mailbox block (not those of the system timer).
std::vector<Mmio_access> mbox_log()
{
  // The window is 64 bytes long. The timer register used here, at Base + 0x3004, lies outside it,
  // so the polling of the clock never shows up in the expected sequences.
  return Mmio_bus::log_of(Mbox, 0x40);
}

using Mbox_call_test = Mbox_fixture;

TEST_F(Mbox_call_test, ArmMemoryRequestWordsAndAnswer)
{
  vc.ram_base = 0x1000;
  vc.ram_size = 0x3B400000;

  Mbox_armmem m(Base);
  ASSERT_TRUE(m.call());
  EXPECT_EQ(m.failure(), Mbox_gen::Failure::None);
  EXPECT_EQ(m.base(), 0x1000u);
  EXPECT_EQ(m.size(), 0x3B400000u);

  ASSERT_EQ(vc.requests.size(), 1u);
  Vc_mailbox_sim::Request const &r = vc.requests[0];
  // Eight words of 4 bytes make the total of 32 in the first word. The tag follows in word 2 and
  // the size of its value buffer, 8 bytes, in word 3. Words 5 and 6 are that buffer, still 0 in a
  // request without arguments, and the last 0 ends the tag list.
  EXPECT_THAT(r.msg, ElementsAre(32, 0, 0x00010005, 8, 0, 0, 0, 0));

  // The word is the message's own address with channel 8; the message lies
  // inside the object, on a 128-byte boundary.
  unsigned long msg = r.word & ~0xFUL;
  // The low four bits are free to carry the channel only because the message address is aligned; a
  // less aligned message would have its address bits mixed up with the channel number.
  EXPECT_EQ(r.word & 0xF, 8u);
  EXPECT_EQ(msg % 128, 0u);
  EXPECT_GE(msg, reinterpret_cast<unsigned long>(&m));
  // The bound includes all 32 bytes of the message, so the object has to hold the alignment
  // padding and the whole message behind it.
  EXPECT_LE(msg + 32, reinterpret_cast<unsigned long>(&m) + sizeof(m));

  // Room on the write side first (its full flag in the status at 0x38).
  EXPECT_THAT(mbox_log(),
              ElementsAre(mmio_read(Mbox + 0x38, 4, 0),
                          mmio_write(Mbox + 0x20, 4, r.word),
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
  // The request has the same shape as the memory query, with only the tag differing: the buffer is
  // 8 bytes long although the revision fills just one word.
  EXPECT_THAT(vc.requests[0].msg,
              ElementsAre(32, 0, 0x00010002, 8, 0, 0, 0, 0));
}

TEST_F(Mbox_call_test, ClockRateRequestNamesTheClock)
{
  vc.uart_clock = 48000000;
  vc.core_clock = 400000000;

  Mbox_clock_rate uart(Base, Mbox_clock_rate::Clock_uart);
  ASSERT_TRUE(uart.call());
  // The id is still readable after the answer has been written into the message, next to the rate.
  EXPECT_EQ(uart.clock_id(), 2u);
  EXPECT_EQ(uart.rate(), 48000000u);

  Mbox_clock_rate core(Base, Mbox_clock_rate::Clock_core);
  ASSERT_TRUE(core.call());
  EXPECT_EQ(core.clock_id(), 4u);
  EXPECT_EQ(core.rate(), 400000000u);

  // Each object sends its own message, in call order. The clock id goes out in word 5, the first
  // word of the value buffer (2 for the UART, 4 for the core), and word 6 is 0 until the rate
  // arrives there.
  ASSERT_EQ(vc.requests.size(), 2u);
  EXPECT_THAT(vc.requests[0].msg,
              ElementsAre(32, 0, 0x00030002, 8, 0, 2, 0, 0));
  EXPECT_THAT(vc.requests[1].msg,
              ElementsAre(32, 0, 0x00030002, 8, 0, 4, 0, 0));
}

// Before the write, the write side's status until it has room; after it,
// the read side's status until it holds an answer.
TEST_F(Mbox_call_test, WaitsForRoomAndForTheAnswer)
{
  struct Case
  {
    char const *what;
    // How many status reads report "full" or "empty" before the simulator lets the exchange go on.
    // The read that finds the way free comes on top, so three busy polls make four answer reads.
    unsigned full_polls, busy_polls;
    unsigned room_reads, answer_reads;   // status reads before each goes on
  } const cases[] = {
    { "room and answer at once", 0, 0, 1, 1 },
    { "answer after three polls", 0, 3, 1, 4 },
    { "room after two polls", 2, 0, 3, 1 },
  };

  for (Case const &c : cases)
    {
      SCOPED_TRACE(c.what);
      // The fixture is set up once for the whole test, so each case has to drop the accesses and
      // requests of the one before; otherwise at(0) below would pick up an old request.
      Mmio_bus::clear_log();
      vc.requests.clear();
      vc.full_polls = c.full_polls;
      vc.busy_polls = c.busy_polls;
      vc.board_rev = 0xc03111;

      Mbox_boardrev b(Base);
      ASSERT_TRUE(b.call());
      EXPECT_EQ(b.rev_raw(), 0xc03111u);

      unsigned w = vc.requests.at(0).word;
      std::vector<Mmio_access> expected;
      // Builds one status read per poll, with the top bit set in each but the last. For three room
      // reads the values are 0x80000000, 0x80000000 and 0, and only then may the write follow.
      for (unsigned i = 1; i <= c.room_reads; ++i)
        expected.push_back(mmio_read(Mbox + 0x38, 4,
                                     i < c.room_reads ? 0x80000000 : 0));
      expected.push_back(mmio_write(Mbox + 0x20, 4, w));
      // The same pattern on the read side, where bit 30 means that no answer is there yet. Four
      // answer reads give 0x40000000 three times and then 0.
      for (unsigned i = 1; i <= c.answer_reads; ++i)
        expected.push_back(mmio_read(Mbox + 0x18, 4,
                                     i < c.answer_reads ? 0x40000000 : 0));
      expected.push_back(mmio_read(Mbox + 0x00, 4, w));
      EXPECT_THAT(mbox_log(), ElementsAreArray(expected));
    }
}

// The reads of one register in the mailbox log.
size_t reads_of(unsigned long reg)
{
  size_t n = 0;
  // Each comparison adds 0 or 1, so writes to the same address and reads of other registers leave
  // the count as it is.
  for (Mmio_access const &a : mbox_log())
    n += a.kind == Mmio_access::Read && a.addr == Mbox + reg;
  return n;
}

// A wait lasts one second of the system timer, also across the wrap of its
// 32-bit counter: with the timer advancing by 1 ms per read, the 1000th
// check after the start of the wait is the last.
TEST_F(Mbox_call_test, EachWaitEndsAfterOneSecondOfTheSystemTimer)
{
  // The second start value is 256 counts below the wrap, so a step of 1000 passes zero at once. A
  // wait that compared against an absolute end time instead of the elapsed difference would end at
  // the wrong moment there.
  for (unsigned start : { 0x12345u, 0xFFFFFF00u })
    {
      SCOPED_TRACE(testing::Message() << std::hex << "timer at 0x" << start);

      // The write side never has room: nothing is sent.
      Mmio_bus::clear_log();
      vc.requests.clear();
      // More full polls than the wait can make, so that only the time limit can end it.
      vc.full_polls = ~0u;
      timer.clo = start;
      timer.step = 1000;
      Mbox_armmem full(Base);
      EXPECT_FALSE(full.call());
      EXPECT_EQ(full.failure(), Mbox_gen::Failure::No_room);
      EXPECT_TRUE(vc.requests.empty());
      // 1000 checks at 1000 microseconds each make up the one second. No read of the answer status
      // may follow, since a request that was not sent has no answer to wait for.
      EXPECT_EQ(reads_of(0x38), 1000u);
      EXPECT_EQ(reads_of(0x18), 0u);
      // Both values still read as the zeros that the request was built with.
      EXPECT_EQ(full.base(), 0u);
      EXPECT_EQ(full.size(), 0u);

      // The firmware never answers: a failed query, not a hang.
      Mmio_bus::clear_log();
      // There is room again, so the next call gets past the first wait and runs into the second
      // one.
      vc.full_polls = 0;
      vc.mode = Vc_mailbox_sim::Mode::Silent;
      // The first call has moved the counter on by about a second; setting it back gives both
      // calls the same start.
      timer.clo = start;
      Mbox_boardrev silent(Base);
      EXPECT_FALSE(silent.call());
      EXPECT_EQ(silent.failure(), Mbox_gen::Failure::No_answer);
      // The request did go out before the time ran out, which is what separates this failure from
      // No_room.
      EXPECT_EQ(vc.requests.size(), 1u);
      EXPECT_EQ(reads_of(0x18), 1000u);
      // The answer register may only be read once the status shows an answer, so a silent firmware
      // leaves it untouched.
      EXPECT_EQ(reads_of(0x00), 0u);
      EXPECT_EQ(silent.rev_raw(), 0u);
      // The simulator outlives the loop pass, so the mode is put back for the next start value.
      vc.mode = Vc_mailbox_sim::Mode::Answer;
    }
}

// A time-out puts a line of its own, with the tag in eight hex digits, before the caller's text. A
// refusal prints the caller's text alone.
TEST_F(Mbox_call_test, FailureReportNamesTheTimeOut)
{
  struct Case
  {
    char const *what;
    Vc_mailbox_sim::Mode mode;
    unsigned full_polls;
    Mbox_gen::Failure failure;
    char const *report;
  } const cases[] = {
    { "refused", Vc_mailbox_sim::Mode::Fail, 0, Mbox_gen::Failure::Refused,
      "Failed to query VC for board info\n" },
    { "no room", Vc_mailbox_sim::Mode::Answer, ~0u,
      Mbox_gen::Failure::No_room,
      "VC mailbox full for 1 s, tag 00010002 not sent\n"
      "Failed to query VC for board info\n" },
    { "no answer", Vc_mailbox_sim::Mode::Silent, 0,
      Mbox_gen::Failure::No_answer,
      "VC mailbox: no answer to tag 00010002 within 1 s\n"
      "Failed to query VC for board info\n" },
  };

  for (Case const &c : cases)
    {
      SCOPED_TRACE(c.what);
      vc.mode = c.mode;
      vc.full_polls = c.full_polls;
      // At 50 ms per timer read the second is over after about 20 polls, which keeps the two
      // time-out cases short.
      timer.step = 50000;
      Mbox_boardrev b(Base);
      EXPECT_FALSE(b.call());
      EXPECT_EQ(b.failure(), c.failure);
      // Capturing starts only after the call, so the compared text is what report_failure() itself
      // prints from the stored failure.
      testing::internal::CaptureStdout();
      b.report_failure("Failed to query VC for board info");
      // Moves text still held in the stdio buffer into the capture before it is read back.
      fflush(stdout);
      EXPECT_EQ(testing::internal::GetCapturedStdout(), c.report);
    }
}

// The number of mailbox accesses among the first n bus accesses.
size_t mbox_accesses_before(size_t n)
{
  size_t count = 0;
  // The second condition ends the loop at the end of the log if n is larger than the log.
  for (size_t i = 0; i < n && i < Mmio_bus::log().size(); ++i)
    {
      Mmio_access const &a = Mmio_bus::log()[i];
      count += a.addr >= Mbox && a.addr < Mbox + 0x40;
    }
  return count;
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
    // A pointer to the member function that turns the simulated CPU into this core; it is called
    // on cpu_sim after the reset.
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
      Systimer_sim timer(Base);
      // Two busy polls give three status reads, enough to show that the answer line is dropped
      // anew for each poll and not just once.
      vc.busy_polls = 2;

      Mbox_boardrev b(Base);
      ASSERT_TRUE(b.call());
      unsigned long msg = vc.requests.at(0).word & ~0xFUL;
      // Mailbox accesses: the room check, the write, three status reads,
      // the answer.
      ASSERT_EQ(mbox_log().size(), 6u);

      // Each line operation, with the mailbox accesses before it.
      std::vector<std::pair<Cpu_op::Kind, unsigned long>> lines;
      std::vector<size_t> placed;
      // Walks all CPU operations but collects only the cache line ones. The operations around them
      // are checked by their neighbouring index, and the total at the end shows that none were
      // passed over.
      for (size_t i = 0; i < cpu_sim.ops.size(); ++i)
        {
          Cpu_op const &op = cpu_sim.ops[i];
          if (op.kind != Cpu_op::Dcache_clean_line
              && op.kind != Cpu_op::Dcache_inv_line)
            continue;
          lines.push_back({op.kind, op.value});
          placed.push_back(mbox_accesses_before(op.bus_accesses));
          // These two asserts keep the indexes i - 1 and i + 2 below inside the list.
          ASSERT_GT(i, 0u);
          ASSERT_LT(i + 2, cpu_sim.ops.size());
          // A line operation is the second of a group of four: barrier, line operation,
          // instruction cache invalidation, barrier.
          EXPECT_EQ(cpu_sim.ops[i - 1].kind, c.dsb) << op;
          EXPECT_EQ(cpu_sim.ops[i + 1].kind, Cpu_op::Icache_inv_all) << op;
          EXPECT_EQ(cpu_sim.ops[i + 2].kind, c.dsb) << op;
        }
      using P = std::pair<Cpu_op::Kind, unsigned long>;
      // The request register's own line is cleaned too, right after the write to it. The three
      // invalidations of the answer register belong to the three polls.
      EXPECT_THAT(lines, ElementsAre(
        P{Cpu_op::Dcache_clean_line, msg},
        P{Cpu_op::Dcache_clean_line, Mbox + 0x20},
        P{Cpu_op::Dcache_inv_line, Mbox + 0x00},
        P{Cpu_op::Dcache_inv_line, Mbox + 0x00},
        P{Cpu_op::Dcache_inv_line, Mbox + 0x00},
        P{Cpu_op::Dcache_inv_line, msg}));
      // Read together with the list above: the message is cleaned after the room check (1) and
      // before the write, the request register after the write (2), the answer register before the
      // status reads that are accesses 3, 4 and 5 (2, 3, 4), and the message is dropped once the
      // answer has been read as access 6. Dropping it earlier could bring back a stale line while
      // the VideoCore is still writing.
      EXPECT_THAT(placed, ElementsAre(1, 2, 2, 3, 4, 6));
      // Nothing but these and their barriers.
      EXPECT_EQ(cpu_sim.ops.size(), 4 * lines.size());
    }
  // Later tests must not inherit the core selected by the last case.
  cpu_sim.reset();
}

TEST_F(Mbox_call_test, ForeignAnswerIsConsumedAndDropped)
{
  vc.mode = Vc_mailbox_sim::Mode::Foreign_first;
  vc.ram_size = 0x1000000;

  Mbox_armmem m(Base);
  ASSERT_TRUE(m.call());
  EXPECT_EQ(m.size(), 0x1000000u);
  // Both the foreign answer and the own one have been taken out of the mailbox, so nothing is left
  // to confuse a later query.
  EXPECT_TRUE(vc.answers.empty());

  unsigned w = vc.requests.at(0).word;
  unsigned foreign = vc.foreign_answers.at(0);
  // A precondition of the sequence below, which could not tell the two answers apart if their
  // words were equal.
  ASSERT_NE(foreign, w);
  // After the foreign word the code goes back to polling the status instead of reading the next
  // word directly. The request is not written a second time.
  EXPECT_THAT(mbox_log(),
              ElementsAre(mmio_read(Mbox + 0x38, 4, 0),
                          mmio_write(Mbox + 0x20, 4, w),
                          mmio_read(Mbox + 0x18, 4, 0),
                          mmio_read(Mbox + 0x00, 4, foreign),
                          mmio_read(Mbox + 0x18, 4, 0),
                          mmio_read(Mbox + 0x00, 4, w)));
}

TEST_F(Mbox_call_test, FailureLeavesTheRequestValues)
{
  vc.mode = Vc_mailbox_sim::Mode::Fail;
  // Non-zero values in the simulator, so that the zeros expected below cannot come from an answer.
  vc.ram_base = 0x1000;
  vc.ram_size = 0x2000;

  Mbox_armmem m(Base);
  EXPECT_FALSE(m.call());
  EXPECT_EQ(m.failure(), Mbox_gen::Failure::Refused);
  EXPECT_EQ(m.base(), 0u);
  EXPECT_EQ(m.size(), 0u);

  Mbox_boardrev b(Base);
  EXPECT_FALSE(b.call());
  EXPECT_EQ(b.rev_raw(), 0u);
}

// The success code says only that the firmware took the message: the tag's
// own answer word must carry its response bit and a length that covers
// what the query reads and fits the 8-byte value buffer. A failed call
// leaves the request's values (the clock id stays, the rate reads 0).
TEST_F(Mbox_call_test, TagAnswerWordIsChecked)
{
  using F = Mbox_gen::Failure;
  struct Case
  {
    char const *what;
    // Selects which of the three objects built in the loop is called.
    unsigned tag;        // which query
    // Bit 31 is the response bit and the bits below hold the length in bytes: 0x80000008 is an
    // answer of 8 bytes, 0x8000000C one of 12. The board query needs only 4, so both 4 and 8 pass
    // for it, while the memory query rejects 4.
    unsigned word;       // the tag's answer word the firmware writes
    F failure;
    char const *report;
  } const cases[] = {
    { "memory, bit and 8 bytes", 0x00010005, 0x80000008, F::None, "" },
    { "board, bit and 4 bytes", 0x00010002, 0x80000004, F::None, "" },
    { "board, bit and 8 bytes", 0x00010002, 0x80000008, F::None, "" },
    { "clock, bit and 8 bytes", 0x00030002, 0x80000008, F::None, "" },
    { "memory, untouched", 0x00010005, 0, F::Tag_unanswered,
      "VC mailbox: tag 00010005 without its response bit\n" },
    { "clock, length without the bit", 0x00030002, 8, F::Tag_unanswered,
      "VC mailbox: tag 00030002 without its response bit\n" },
    { "memory, 4 bytes", 0x00010005, 0x80000004, F::Answer_length,
      "VC mailbox: tag 00010005 answered with 4 bytes, 8 needed\n" },
    { "board, 0 bytes", 0x00010002, 0x80000000, F::Answer_length,
      "VC mailbox: tag 00010002 answered with 0 bytes, 4 needed\n" },
    { "clock, more than the buffer", 0x00030002, 0x8000000C,
      F::Answer_length,
      "VC mailbox: tag 00030002 answered with 12 bytes, beyond its buffer"
      " of 8\n" },
  };

  vc.ram_base = 0x1000;
  vc.ram_size = 0x2000;
  vc.board_rev = 0xa02082;
  vc.core_clock = 400000000;
  for (Case const &c : cases)
    {
      SCOPED_TRACE(c.what);
      // The 0 stands in the place of a tag, and the cases rely on it for all three queries. The
      // platform tests pass a tag there to fault a single answer.
      vc.set_tag_answer(0, c.word);
      Mbox_armmem mem(Base);
      Mbox_boardrev board(Base);
      Mbox_clock_rate clock(Base, Mbox_clock_rate::Clock_core);
      // The casts give the branches a common base type, as the three classes are not related
      // otherwise. The result is a reference to one of the objects and not a copy, which the
      // address comparisons below depend on.
      Mbox_gen &m = c.tag == 0x00010005 ? static_cast<Mbox_gen &>(mem)
                    : c.tag == 0x00010002 ? static_cast<Mbox_gen &>(board)
                    : clock;
      bool ok = c.failure == F::None;
      EXPECT_EQ(m.call(), ok);
      EXPECT_EQ(m.failure(), c.failure);
      if (&m == &mem)
        EXPECT_THAT((std::vector<unsigned>{mem.base(), mem.size()}),
                    ElementsAre(ok ? 0x1000u : 0u, ok ? 0x2000u : 0u));
      else if (&m == &board)
        EXPECT_EQ(board.rev_raw(), ok ? 0xa02082u : 0u);
      else
        EXPECT_THAT((std::vector<unsigned>{clock.clock_id(), clock.rate()}),
                    ElementsAre(4u, ok ? 400000000u : 0u));

      testing::internal::CaptureStdout();
      // A successful call has nothing to report, so its capture has to stay empty.
      if (!ok)
        m.report_failure("failed");
      fflush(stdout);
      EXPECT_EQ(testing::internal::GetCapturedStdout(),
                ok ? "" : std::string(c.report) + "failed\n");
    }
}

TEST_F(Mbox_call_test, MailboxLiesAtThePeripheralBase)
{
  Vc_mailbox_sim vc2711(0xFE000000);
  Systimer_sim timer2711(0xFE000000);
  vc2711.ram_size = 0x3B400000;

  Mbox_armmem m(0xFE000000);
  ASSERT_TRUE(m.call());
  EXPECT_EQ(m.size(), 0x3B400000u);
  // The fixture's simulators at 0x3F000000 exist at the same time; an address fixed to that base
  // would show up here as a request to the wrong mailbox.
  EXPECT_TRUE(vc.requests.empty());
  // The first access is the room check: 0xFE00B880 + 0x38 = 0xFE00B8B8.
  EXPECT_EQ(Mmio_bus::log_of(0xFE00B880, 0x40).at(0).addr, 0xFE00B8B8u);
  // Its waits run on that SoC's system timer.
  EXPECT_FALSE(Mmio_bus::log_of(0xFE003004, 4).empty());
  EXPECT_TRUE(Mmio_bus::log_of(Base + 0x3004, 4).empty());
}

// Runs one complete exchange with the given code. The simulators end with this function, so the
// callers only decode what the returned object holds.
Mbox_boardrev query_board(unsigned code)
{
  Vc_mailbox_sim vc(Base);
  Systimer_sim timer(Base);
  vc.board_rev = code;
  Mbox_boardrev b(Base);
  // A fatal ASSERT cannot be used here, since it returns without a value and this function has to
  // return one.
  EXPECT_TRUE(b.call());
  return b;
}

struct Decode_case
{
  unsigned code;
  char const *type;
  // Null for old-style codes, for which the test does not ask for a processor.
  char const *processor;
  unsigned mem_mb;
  unsigned old_rev;   // old-style codes only
};

// Lets a failing test print the code in hex instead of the raw bytes of the struct.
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
  // The two styles carry different details: new codes name a processor, old ones map to a revision
  // with major and minor number in one nibble each, such as 0x12 for 1.2.
  if (b.new_flag())
    EXPECT_STREQ(b.processor_str(), c.processor);
  else
    EXPECT_EQ(b.old_rev_encoded(), c.old_rev);
  EXPECT_EQ(b.memory_size_mb(), c.mem_mb);
}

// Puts the fields at their bit positions, with bit 23 marking the new style. new_code(17, 3, 4, 1)
// gives 0xC03111, the 4B code used above. Nothing is masked, so a memory value above 7, a
// processor above 15 or a revision above 15 would run into the next field.
unsigned new_code(unsigned type, unsigned processor, unsigned memory,
                  unsigned revision = 0)
{
  return 1u << 23 | memory << 20 | processor << 12 | type << 4 | revision;
}

// The memory size is 256 MB shifted left by the memory field: 2 gives 1024 and 5 gives 8192.
// Fields 6 and 7 lie beyond that range and read as 256. Type and processor fall back to "Unknown"
// independently of each other.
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

// The whole code is looked up and not only its low byte: 0x1000002 ends in the 02 of a model B but
// is unknown. Unlisted codes count as 256 MB with revision 0.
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

// Every field gets a value of its own where possible, so a wrong shift or mask shows. In
// 0x02d5a0e4, bit 25 is the warranty flag, the d holds bit 23 and memory 5, then come manufacturer
// 5, processor 10, type 14 and revision 4. The last three codes set bits 29, 30 and 31 one at a
// time.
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
  // All bits except 23 are set, so no other bit can switch to the new style.
  EXPECT_FALSE(query_board(0xff7fffff).new_flag());
  EXPECT_TRUE(query_board(0x00800000).new_flag());
}

} // namespace

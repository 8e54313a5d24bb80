/*
 * Pins down the bounded polling behind UART writes, from the counter up to the drivers. The
 * counter tests fix how many evaluations a budget allows and when it counts as timed out. The
 * write tests then run the shared write loop on a driver with a scripted transmitter that counts
 * its calls, so they can tell what was sent, how many polls it cost and whether the final wait
 * ran. The last test looks at real drivers before any startup.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "poll_timeout_counter.h"
#include "uart_16550.h"
#include "uart_base.h"
#include "uart_pl011.h"

namespace {

using Qz::Poll_timeout_counter;

TEST(PollTimeoutCounter, BudgetNAllowsNPlusOneEvaluations)
{
  Poll_timeout_counter i(2);
  EXPECT_TRUE(i.test(true));
  EXPECT_TRUE(i.test(true));
  EXPECT_FALSE(i.timed_out());
  // The budget of 2 is spent by now: this third true condition returns false, and only it marks
  // the timeout.
  EXPECT_FALSE(i.test(true));
  EXPECT_TRUE(i.timed_out());
  EXPECT_FALSE(i.test(true));
}

TEST(PollTimeoutCounter, FalseConditionKeepsTheBudget)
{
  Poll_timeout_counter i(1);
  // A false condition means the awaited event has come: the loop ends as well, but timed_out()
  // stays false, which tells the two endings apart.
  EXPECT_FALSE(i.test(false));
  EXPECT_FALSE(i.test(false));
  EXPECT_FALSE(i.timed_out());
  EXPECT_TRUE(i.test(true));
  EXPECT_FALSE(i.test(true));
  EXPECT_TRUE(i.timed_out());
}

TEST(PollTimeoutCounter, ZeroBudgetTimesOutAtTheFirstTrueTest)
{
  Poll_timeout_counter i(0);
  EXPECT_FALSE(i.test(true));
  EXPECT_TRUE(i.timed_out());
}

TEST(PollTimeoutCounter, SetGrantsAFreshBudget)
{
  Poll_timeout_counter i(0);
  EXPECT_FALSE(i.test(true));
  i.set(1);
  // set() clears the earlier timeout too, so one counter can serve several waits.
  EXPECT_FALSE(i.timed_out());
  EXPECT_TRUE(i.test(true));
  EXPECT_FALSE(i.test(true));
}

TEST(PollTimeoutCounter, LargestBudgetIsNotCutShort)
{
  // A budget kept as n + 1 would wrap to an empty one here.
  Poll_timeout_counter i(~0u);
  EXPECT_TRUE(i.test(true));
  EXPECT_FALSE(i.timed_out());
}

// A driver whose transmitter is scripted: tx_avail() answers from a list
// (the last answer repeats), and every call is counted.
class Scripted_uart : public Qz::Uart
{
public:
  bool startup(Qz::Io_register_block const *) override { return true; }
  void shutdown() override {}
  bool change_mode(Transfer_mode, Baud_rate) override { return true; }
  int get_char(bool) const override { return -1; }
  int char_avail() const override { return 0; }
  bool enable_rx_irq(bool) override { return true; }
  int write(char const *s, unsigned long count, bool blocking) const override
  { return generic_write<Scripted_uart>(s, count, blocking); }

  int tx_avail() const
  {
    // Counts the call before it picks the answer, so the first call reads tx_script[0].
    unsigned i = tx_checks++;
    // No script means a transmitter that has room at every check; back() needs at least one entry.
    if (tx_script.empty())
      return 1;
    return i < tx_script.size() ? tx_script[i] : tx_script.back();
  }
  void out_char(char c) const { sent += c; }
  void wait_tx_done() const { ++waits; }

  std::vector<int> tx_script;
  mutable unsigned long tx_checks = 0;
  mutable std::string sent;
  mutable unsigned waits = 0;
};

struct Write_case
{
  char const *name;
  std::vector<int> tx_script;
  // Length taken from the fixed text "hello", so at most 5.
  unsigned long count;
  bool blocking;
  int result;
  char const *sent;
  unsigned long tx_checks;
  unsigned waits;
};

TEST(GenericWrite, Table)
{
  // In the last row the scripted zeros make the five bytes cost 3, 2, 1, 1 and 1 checks, 8 in all.
  Write_case const cases[] = {
    {"empty blocking write still waits for the transmitter",
     {}, 0, true, 0, "", 0, 1},
    {"empty non-blocking write touches nothing", {}, 0, false, 0, "", 0, 0},
    {"non-blocking write with a full transmitter sends nothing",
     {0}, 5, false, 0, "", 1, 0},
    // Per byte: the non-blocking check, then the wait's check.
    {"non-blocking write stops at the first full check",
     {1, 1, 1, 1, 0}, 5, false, 2, "he", 5, 0},
    {"blocking write with room sends every byte, then waits",
     {}, 5, true, 5, "hello", 5, 1},
    {"blocking write waits for room before each byte",
     {0, 0, 1, 0, 1, 1, 1, 1}, 5, true, 5, "hello", 8, 1},
  };
  for (auto const &c : cases)
    {
      SCOPED_TRACE(c.name);
      Scripted_uart u;
      u.tx_script = c.tx_script;
      EXPECT_EQ(u.write("hello", c.count, c.blocking), c.result);
      EXPECT_EQ(u.sent, c.sent);
      EXPECT_EQ(u.tx_checks, c.tx_checks);
      EXPECT_EQ(u.waits, c.waits);
    }
}

TEST(GenericWrite, FullTransmitterCostsTheBudgetPerByteAndSendsAnyway)
{
  Scripted_uart u;
  u.tx_script = {0};
  EXPECT_EQ(u.write("ab", 2, true), 2);
  EXPECT_EQ(u.sent, "ab");
  // The budget starts afresh for each byte: two bytes cost twice n + 1 checks, not one shared
  // budget.
  EXPECT_EQ(u.tx_checks, 2 * (Qz::Uart::Tx_room_polls + 1UL));
  EXPECT_EQ(u.waits, 1u);
}

TEST(UartBase, FreshDriversReportAllOnesAndBuildInPlace)
{
  alignas(Qz::Uart_pl011) unsigned char pl011_store[sizeof(Qz::Uart_pl011)];
  alignas(Qz::Uart_16550) unsigned char n16550_store[sizeof(Qz::Uart_16550)];
  Qz::Uart *drivers[] = {
    new (pl011_store) Qz::Uart_pl011(48000000),
    new (n16550_store) Qz::Uart_16550(31250000, 0, 8, 0, 0),
  };
  // Holds only while the Uart base lies at the very start of the driver object.
  EXPECT_EQ(static_cast<void *>(drivers[0]), pl011_store);
  EXPECT_EQ(static_cast<void *>(drivers[1]), n16550_store);
  for (Qz::Uart *u : drivers)
    {
      EXPECT_EQ(u->mode(), ~0u);
      EXPECT_EQ(u->rate(), ~0u);
    }
}

}

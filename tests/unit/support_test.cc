/*
 * Checks console output and input, the panic and exit paths and the assertion report against a
 * fake UART. The fixture registers the UART before each test and removes it afterwards; tests
 * script keys in its input queue, where -1 stands for a poll that finds none, and then look at the
 * recorded writes and reads. Code that ends in a reboot runs inside expect_reboot(), which returns
 * the text printed up to that point. Tests that need a board without a console unregister the UART
 * themselves.
 */
#include <gtest/gtest.h>

#include <errno.h>
#include <string>
#include <vector>

#include "fake_uart.h"
#include "kassert.h"
#include "support.h"
#include "test_platform.h"

namespace {

std::string const Prompt = "\n\x1b[1mKey press reboots...\x1b[m\n";
std::string const Rebooting = "Rebooting.\n\n";

class Console_test : public testing::Test
{
protected:
  void SetUp() override { set_stdio_uart(&con); }
  void TearDown() override { set_stdio_uart(nullptr); }

  Fake_uart con;
};

TEST_F(Console_test, UartReturnsTheRegisteredConsole)
{
  EXPECT_EQ(uart(), &con);
  set_stdio_uart(nullptr);
  EXPECT_EQ(uart(), nullptr);
}

// The result counts the caller's bytes, 3, and not the 4 that are sent. Comparing the writes one
// by one also shows that each byte goes out in a write of its own.
TEST_F(Console_test, WriteSendsEachByteBlockingWithCrBeforeLf)
{
  EXPECT_EQ(console_write(1, "a\nb", 3), 3);

  std::vector<std::string> bytes;
  for (auto const &w : con.writes)
    {
      bytes.push_back(w.bytes);
      EXPECT_TRUE(w.blocking);
    }
  EXPECT_EQ(bytes, (std::vector<std::string>{ "a", "\r", "\n", "b" }));
}

TEST_F(Console_test, WriteTranslatesEveryLineFeedAndKeepsOtherBytes)
{
  // An existing CR is not swallowed, a NUL byte is sent like any other.
  char const text[] = "\n\nx\r\n\0y";
  // The length is passed explicitly because the text contains a NUL; sizeof minus one leaves out
  // only the terminator. Three line feeds gain a CR each, which turns 7 bytes into 10.
  EXPECT_EQ(console_write(2, text, sizeof(text) - 1), 7);
  EXPECT_EQ(con.output(), std::string("\r\n\r\nx\r\r\n\0y", 10));
}

TEST_F(Console_test, WriteRejectsDescriptorsOtherThanStdoutAndStderr)
{
  for (int fd : { 0, 3, -1, 42 })
    {
      // Cleared in each round, so that an errno left by the previous descriptor cannot satisfy the
      // check. 9 is EBADF on Linux.
      errno = 0;
      EXPECT_EQ(console_write(fd, "abc", 3), -1) << "fd " << fd;
      EXPECT_EQ(errno, 9) << "fd " << fd;
    }
  EXPECT_TRUE(con.writes.empty());
}

TEST_F(Console_test, WriteOfNothingTouchesNothing)
{
  EXPECT_EQ(console_write(1, "", 0), 0);
  EXPECT_TRUE(con.writes.empty());
}

// Output without a console counts as fully written, so callers do not see an error or try again.
TEST_F(Console_test, WithoutConsoleOutputIsDroppedAsWrittenAndInputEnds)
{
  set_stdio_uart(nullptr);
  errno = 0;
  EXPECT_EQ(console_write(1, "abc", 3), 3);
  // The missing console is noticed before the descriptor is checked.
  EXPECT_EQ(console_write(3, "abc", 3), 3);
  EXPECT_EQ(errno, 0);
  EXPECT_EQ(console_getchar(), -1);
  EXPECT_TRUE(con.writes.empty());
  EXPECT_TRUE(con.get_char_blocking.empty());
}

TEST_F(Console_test, GetcharPollsWithoutBlockingUntilAKeyArrives)
{
  con.input = { -1, -1, 'k', 'z' };
  // Two empty polls and the one that brings 'k' make three reads, none of them blocking. 'z' stays
  // queued for the next call.
  EXPECT_EQ(console_getchar(), 'k');
  EXPECT_EQ(con.get_char_blocking, (std::vector<bool>{ false, false, false }));
  EXPECT_EQ(con.input.size(), 1u);
}

TEST_F(Console_test, PanicPrintsMessagePromptWaitsForKeyThenReboots)
{
  struct Case
  {
    char const *what;
    std::function<void()> fn;
    std::string expected;
  };
  // panic() ends the message with a line feed of its own, hence the empty line when the text
  // already has one. loader_exit() goes straight to the prompt.
  Case const cases[] = {
    { "one-line message", [] { panic("No kernel module %s", "here"); },
      "No kernel module here\n" + Prompt + Rebooting },
    { "message with its own line feed gets an empty line",
      [] { panic("Bogus '-modaddr 0x%lx' parameter\n", 0xfffffffful); },
      "Bogus '-modaddr 0xffffffff' parameter\n\n" + Prompt + Rebooting },
    { "exit shows no message", [] { loader_exit(-100); },
      Prompt + Rebooting },
  };

  for (Case const &c : cases)
    {
      // One empty poll before the key makes the prompt poll twice; both entries must be gone
      // afterwards.
      con.input = { -1, 'x' };
      con.get_char_blocking.clear();
      EXPECT_EQ(expect_reboot(c.fn), c.expected) << c.what;
      EXPECT_TRUE(con.input.empty()) << c.what << ": key not consumed";
      EXPECT_EQ(con.get_char_blocking.size(), 2u) << c.what;
    }
}

TEST_F(Console_test, PanicWithoutConsoleRebootsWithoutWaiting)
{
  set_stdio_uart(nullptr);
  EXPECT_EQ(expect_reboot([] { panic("gone"); }),
            "gone\n" + Prompt + Rebooting);
  EXPECT_TRUE(con.get_char_blocking.empty());
}

TEST_F(Console_test, AssertReportsLocationFunctionAndCondition)
{
  con.input = { 'x' };
  // Calling the function behind the macro directly fixes file, line and function name, so the
  // whole text can be compared. A null function name is printed as "?function?".
  EXPECT_EQ(expect_reboot([] {
              __assert("begin <= end", "fill_mem.cc", 14, "verbose_memset");
            }),
            "fill_mem.cc:14: verbose_memset: Assertion `begin <= end' "
            "failed.\nAssertion\n" + Prompt + Rebooting);

  con.input = { 'x' };
  EXPECT_EQ(expect_reboot([] { __assert("x", "f.cc", 1, nullptr); }),
            "f.cc:1: ?function?: Assertion `x' failed.\nAssertion\n"
            + Prompt + Rebooting);
}

// A named function, because its name and the literal text of the condition appear in the expected
// report. Rewording either one means changing the test below.
void checks_invariant(int v)
{
  assert(v + 1 == 3);
}

TEST_F(Console_test, AssertMacroNamesConditionAndFunctionAndStaysSilentWhenTrue)
{
  // Without a console the reboot prompt does not wait, so no key has to be scripted.
  set_stdio_uart(nullptr);
  EXPECT_EQ(capture_stdout([] { checks_invariant(2); }), "");

  std::string out = expect_reboot([] { checks_invariant(5); });
  // Searched for rather than compared whole, since the line number and any directory before the
  // file name may change.
  EXPECT_NE(out.find(": checks_invariant: Assertion `v + 1 == 3' failed.\n"
                     "Assertion\n"),
            std::string::npos)
    << out;
  EXPECT_NE(out.find("support_test.cc:"), std::string::npos) << out;
}

} // namespace

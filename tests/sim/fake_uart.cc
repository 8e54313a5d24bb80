/*
 * Replays scripted console input and keeps what the code under test writes.
 */
#include "fake_uart.h"

#include <gtest/gtest.h>

namespace {
unsigned const Idle_poll_limit = 100000;
}

int Fake_uart::get_char(bool blocking) const
{
  get_char_blocking.push_back(blocking);
  if (input.empty())
    {
      // Polls 1 to 99999 in a row return -1; from the next on, each fails the test and returns 0.
      if (++_idle_polls < Idle_poll_limit)
        return -1;
      ADD_FAILURE() << "console input polled without a scripted key";
      return 0;
    }
  _idle_polls = 0;
  int c = input.front();
  input.pop_front();
  return c;
}

int Fake_uart::write(char const *s, unsigned long count, bool blocking) const
{
  writes.push_back({ std::string(s, count), blocking });
  return count;
}

std::string Fake_uart::output() const
{
  std::string all;
  for (Write_call const &w : writes)
    all += w.bytes;
  return all;
}

#pragma once
// A console UART for host tests: records every write call and hands out
// scripted input characters.

#include <deque>
#include <string>
#include <vector>

#include "uart_base.h"

class Fake_uart : public Qz::Uart
{
public:
  struct Write_call
  {
    std::string bytes;
    bool blocking;
  };

  bool startup(Qz::Io_register_block const *) override { return true; }
  void shutdown() override {}
  bool change_mode(Transfer_mode, Baud_rate) override { return true; }
  // Pops the next scripted value; -1 once the script is used up. A caller
  // that keeps polling an empty script fails the test instead of hanging.
  int get_char(bool blocking) const override;
  int char_avail() const override { return !input.empty(); }
  int write(char const *s, unsigned long count, bool blocking) const override;
  bool enable_rx_irq(bool) override { return false; }

  // Everything written, concatenated.
  std::string output() const;

  mutable std::vector<Write_call> writes;
  // Values get_char returns in turn (-1 for "nothing yet").
  mutable std::deque<int> input;
  mutable std::vector<bool> get_char_blocking;

private:
  mutable unsigned _idle_polls = 0;
};

/*
 * Assembles a simulated board from an Rpi_soc description: the scope object selects the CPU core,
 * then the devices are built at offsets from the SoC's peripheral base. in_fresh_process() runs a
 * test body in a forked child and turns its exit status into a result of the calling test.
 */
#include "rpi_sim_board.h"

#include <cstdio>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "rpi.h"

Platform_base *rpi_platform()
{
  // One board object per process, as on a board: its init() keeps the
  // console in statics built on the first call.
  static Platform_arm_rpi board;
  return &board;
}

Rpi_soc const bcm2835 = { "BCM2835", &Cpu_sim::arm1176, 0x20000000, false };
Rpi_soc const bcm2836 = { "BCM2836", &Cpu_sim::cortex_a7, 0x3F000000, false };
Rpi_soc const bcm2837 = { "BCM2837", &Cpu_sim::cortex_a53, 0x3F000000, true };
Rpi_soc const bcm2711 = { "BCM2711", &Cpu_sim::cortex_a72, 0xFE000000, true };

Rpi_cpu_scope::Rpi_cpu_scope(Rpi_soc const &soc)
{
  cpu_sim.reset();
  (cpu_sim.*soc.core)();
}

Rpi_cpu_scope::~Rpi_cpu_scope() { cpu_sim.reset(); }

// The BCM2711 is recognised by the address of its description, so a copy of bcm2711 would get the
// older GPIO pull registers.
Rpi_board_sim::Rpi_board_sim(Rpi_soc const &s)
: soc(s), cpu(s),
  pl011(s.peripheral_base + 0x201000),
  mini_uart(s.peripheral_base + 0x215000),
  gpio(s.peripheral_base, &s == &bcm2711),
  timer(s.peripheral_base),
  mailbox(s.peripheral_base),
  watchdog(s.peripheral_base)
{
  Mmio_bus::clear_log();
}

void Rpi_board_sim::route_uart_pins(unsigned fn)
{
  gpio.set_function(14, fn);
  gpio.set_function(15, fn);
}

void Rpi_board_sim::route_uart_pins_as_firmware()
{
  enum { Alt0 = 4, Alt5 = 2 };
  route_uart_pins(soc.mini_uart_console ? Alt5 : Alt0);
}

void in_fresh_process(std::function<void()> const &fn)
{
  // Text still buffered at the fork would be printed by both processes.
  fflush(stdout);
  fflush(stderr);

  pid_t pid = fork();
  ASSERT_NE(pid, -1) << "fork failed";
  if (pid == 0)
    {
      try
        {
          fn();
        }
      catch (...)
        {
          ADD_FAILURE() << "unexpected exception in the child process";
        }
      fflush(stdout);
      fflush(stderr);
      // _exit() skips the exit handlers and static destructors inherited from the parent.
      _exit(testing::Test::HasFailure() ? 1 : 0);
    }

  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // A crash leaves no exit status to compare, so the signal is reported on its own.
  if (WIFSIGNALED(status))
    ADD_FAILURE() << "child process killed by signal " << WTERMSIG(status)
                  << " (an access outside the simulated devices?)";
  else
    EXPECT_EQ(WEXITSTATUS(status), 0)
      << "the child process reported failures (printed above)";
}

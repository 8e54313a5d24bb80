#pragma once
// A simulated Raspberry Pi board for host tests: the CPU's MIDR and the
// SoC's peripherals at their physical addresses on the simulated bus. The
// platform code runs unchanged against it.

#include <functional>

#include "cpu_sim.h"
#include "rpi_sim_devices.h"

class Platform_base;

// A Raspberry Pi platform object of the loader, the same for the whole
// process.
Platform_base *rpi_platform();

struct Rpi_soc
{
  char const *name;
  void (Cpu_sim::*core)();        // sets the core's identification
  unsigned long peripheral_base;
  bool mini_uart_console;         // the SoC's own console UART
};

extern Rpi_soc const bcm2835;   // ARM1176, part 0xB76
extern Rpi_soc const bcm2836;   // Cortex-A7, part 0xC07
extern Rpi_soc const bcm2837;   // Cortex-A53, part 0xD03
extern Rpi_soc const bcm2711;   // Cortex-A72, part 0xD08

// Sets up the simulated CPU as the SoC's core; resets it at the end.
class Rpi_cpu_scope
{
public:
  explicit Rpi_cpu_scope(Rpi_soc const &soc);
  ~Rpi_cpu_scope();
  Rpi_cpu_scope(Rpi_cpu_scope const &) = delete;
  Rpi_cpu_scope &operator = (Rpi_cpu_scope const &) = delete;
};

class Rpi_board_sim
{
public:
  // Attaches all devices of the SoC and clears the bus log.
  explicit Rpi_board_sim(Rpi_soc const &soc);

  // GPIO 14 and 15 to function fn, as a firmware configuration leaves them.
  void route_uart_pins(unsigned fn);
  // ... to the function of the SoC's own console UART: ALT0 (the PL011) on
  // the BCM2835 and BCM2836, ALT5 (the mini UART) on the others.
  void route_uart_pins_as_firmware();

  Rpi_soc const &soc;
  Rpi_cpu_scope cpu;
  Pl011_sim pl011;
  Mini_uart_sim mini_uart;
  Gpio_sim gpio;
  Systimer_sim timer;
  Vc_mailbox_sim mailbox;
  Pm_watchdog_sim watchdog;
};

// The platform's init() keeps its console driver and register block in
// statics that are built on the first call only, as on a board, where it
// runs once. Each test of it therefore runs in a child process of its own:
// fn runs there, and its test failures (printed by the child) fail the
// calling test.
void in_fresh_process(std::function<void()> const &fn);

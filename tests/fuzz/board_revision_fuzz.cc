// The firmware's answers about the board (revision code, ARM memory)
// through the Raspberry Pi platform's memory map set-up: revision decoding,
// the board lines and the RAM list built from them. The firmware is the
// simulated mailbox of a BCM2836 board, with its console pins, timer and
// watchdog.

#include <stdint.h>
#include <string.h>

#include "fuzz_platform.h"
#include "rpi.h"
#include "rpi_sim_devices.h"
#include "support.h"

namespace {

constexpr unsigned long Peripheral_base = 0x3F000000;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const *data, size_t size)
{
  static Platform_arm_rpi rpi;
  static Pl011_sim pl011(Peripheral_base + 0x201000);
  static Gpio_sim gpio(Peripheral_base, false);
  static Systimer_sim timer(Peripheral_base);
  static Vc_mailbox_sim mailbox(Peripheral_base);
  static Pm_watchdog_sim watchdog(Peripheral_base);
  static bool started = [] {
    // The firmware's routing: the PL011 on the console pins (ALT0).
    gpio.set_function(14, 4);
    gpio.set_function(15, 4);
    fuzz_setup(&rpi);
    rpi.init();                 // the console and the peripheral base
    set_stdio_uart(nullptr);    // the board lines go to standard output
    return true;
  }();
  (void)started;

  unsigned words[3] = {};
  memcpy(words, data, size < sizeof(words) ? size : sizeof(words));
  mailbox.board_rev = words[0];
  mailbox.ram_base = words[1];
  mailbox.ram_size = words[2];
  mailbox.requests.clear();
  mailbox.answers.clear();
  fuzz_fresh_lists();
  ram.init(__ram, "RAM", ~0ULL, 0xBD000000ULL);

  // A panic resets the board through the simulated watchdog.
  ends_in_reset([&] { rpi.setup_memory_map(); });
  return 0;
}

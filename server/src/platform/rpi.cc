// The Raspberry Pi boards (BCM2835, BCM2836, BCM2837, BCM2711) in 32-bit
// ARM mode. One image serves all four: the SoC generation is told from the
// CPU, and with it the peripheral base; the console is the UART the pins
// carry (rpi_console.cc).

#include "rpi.h"

#include <stdio.h>

#include "cpu.h"
#include "image_end_rule.h"
#include "io_regblock.h"
#include "parked_cpus.h"
#include "rpi_arm_local.h"
#include "rpi_console.h"
#include "rpi_ram_map.h"
#include "rpi_soc.h"
#include "rpi_systimer.h"
#include "support.h"

void Platform_arm_rpi::init()
{
  unsigned rpi_ver = rpi_version(Cpu::midr());
  _base = rpi_peripheral_base(rpi_ver);
  start_console(rpi_ver, _base);
}

void Platform_arm_rpi::setup_memory_map()
{
  map_ram_from_firmware(_base);
}

void Platform_arm_rpi::reboot()
{
  rpi_watchdog_reset(_base);
}

// The UART the console runs on (none with the console switched off) and
// the watchdog.
bool Platform_arm_rpi::hyp_report_wires(Uart_wire *u, Reset_wire *r)
{
  *u = uart() ? rpi_txd_uart_wire(_base) : Uart_wire{};
  *r = rpi_reset_wire(_base);
  return true;
}

qz_uint64_t Platform_arm_rpi::image_ram_end()
{
  return Image_end_rule::first_ram_end(Cpu::midr());
}

qz_uint32_t Platform_arm_rpi::clock_us()
{
  return systimer_now(_base);
}

// A parked CPU wakes from its WFI when its IRQ line rises, masked or not;
// the bound lets a host that holds an emulated core for a while still see
// it leave.
void Platform_arm_rpi::release_parked_cpus()
{
  enum : qz_uint32_t { Release_wait_us = 250000 };
  if (qz_addr_t local = rpi_arm_local_base(rpi_version(Cpu::midr())))
    rpi_wake_cores(local, _base, Parked_cpus::released, Release_wait_us);
}

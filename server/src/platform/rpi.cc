// The Raspberry Pi boards (BCM2835, BCM2836, BCM2837, BCM2711) in 32-bit
// ARM mode. One image serves all four: the SoC generation is told from the
// CPU, and with it the peripheral base; the console is the UART the pins
// carry (rpi_console.cc).

#include "rpi.h"

#include <stdio.h>

#include "cpu.h"
#include "io_regblock.h"
#include "rpi_console.h"
#include "rpi_mbox.h"
#include "rpi_ram_map.h"
#include "rpi_soc.h"
#include "support.h"

void Platform_arm_rpi::init()
{
  unsigned rpi_ver = rpi_version(Cpu::midr());
  _base = rpi_peripheral_base(rpi_ver);
  start_console(rpi_ver, _base);
}

void Platform_arm_rpi::setup_memory_map()
{
  // A failed query is reported and the boot goes on: without the RAM
  // query with the memory from 0 up to the peripherals, whose registers
  // must never be taken for RAM; without the board query with what the
  // message words hold.
  Mbox_armmem mem(_base);
  bool have_ram = mem.call();
  if (!have_ram)
    mem.report_failure("Failed to query VC for RAM info");

  Mbox_boardrev board(_base);
  if (!board.call())
    board.report_failure("Failed to query VC for board info");

  if (have_ram)
    add_firmware_ram_map(mem.base(),
                         static_cast<qz_uint32_t>(mem.base() + mem.size() - 1),
                         board);
  else
    add_firmware_ram_map(0, _base - 1, board);
  print_board(board);
}

void Platform_arm_rpi::reboot()
{
  rpi_watchdog_reset(_base);
}

// The Raspberry Pi boards (BCM2835, BCM2836, BCM2837, BCM2711) in 32-bit
// ARM mode. One image serves all four: the SoC generation is told from the
// CPU, and with it the peripheral base; the console is the UART the pins
// carry (rpi_console.cc).

#include "rpi.h"

#include <stdio.h>

#include "cpu.h"
#include "io_regblock.h"
#include "rpi_console.h"
#include "rpi_ram_map.h"
#include "support.h"

namespace {

enum : qz_addr_t
{
  Pm_offset        = 0x100000,   // power manager with the watchdog
};

enum Pm_registers : unsigned long
{
  Rstc = 0x1C,
  Wdog = 0x24,
};

// The power manager ignores every write without its password in bits 24-31.
enum : unsigned int
{
  Pm_password           = 0x5A000000,
  Rstc_wrcfg_mask       = 0x30,
  Rstc_wrcfg_full_reset = 0x20,
  Wdog_reset_ticks      = 8,
};

// The series (top digit) of the part number parts ARM1176, Cortex-A7 and
// the Cortex-A53/A72 pair; the last digit parts the latter two.
unsigned rpi_version(unsigned midr)
{
  unsigned part = Cpu::midr_part(midr);

  switch (Cpu::part_series(part))
    {
    case MIDR_PART_SERIES_CORTEX:
      return 2;
    case MIDR_PART_SERIES_CORTEX_V8:
      return part % 16 == MIDR_PART_CORTEX_A53 % 16 ? 3 : 4;
    default:
      return 1;
    }
}

qz_addr_t peripheral_base(unsigned rpi_ver)
{
  switch (rpi_ver)
    {
    case 1: return 0x20000000;
    case 2:
    case 3: return 0x3F000000;
    default: return 0xFE000000;
    }
}

} // namespace

void Platform_arm_rpi::init()
{
  unsigned rpi_ver = rpi_version(Cpu::midr());
  _base = peripheral_base(rpi_ver);
  start_console(rpi_ver, _base);
}

void Platform_arm_rpi::setup_memory_map()
{
  map_ram_from_firmware(_base);
}

void Platform_arm_rpi::reboot()
{
  Qz::Io_register_block_mmio pm(_base + Pm_offset);

  pm.write<unsigned int>(Wdog, Pm_password | Wdog_reset_ticks);
  unsigned int rstc = pm.read<unsigned int>(Rstc);
  pm.write<unsigned int>(Rstc, (rstc & ~Rstc_wrcfg_mask)
                               | Rstc_wrcfg_full_reset | Pm_password);

  for (;;)
    asm volatile ("" ::: "memory");
}

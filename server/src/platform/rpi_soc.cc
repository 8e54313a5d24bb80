// The SoC generation and peripheral base by the CPU, and the watchdog
// reset.

#include "rpi_soc.h"

#include "cpu.h"
#include "io_regblock.h"

namespace {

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

} // namespace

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

qz_addr_t rpi_peripheral_base(unsigned rpi_ver)
{
  switch (rpi_ver)
    {
    case 1: return 0x20000000;
    case 2:
    case 3: return 0x3F000000;
    default: return 0xFE000000;
    }
}

void rpi_watchdog_reset(qz_addr_t soc_base)
{
  Qz::Io_register_block_mmio pm(soc_base + Rpi_pm_offset);

  pm.write<unsigned int>(Wdog, Pm_password | Wdog_reset_ticks);
  unsigned int rstc = pm.read<unsigned int>(Rstc);
  pm.write<unsigned int>(Rstc, (rstc & ~Rstc_wrcfg_mask)
                               | Rstc_wrcfg_full_reset | Pm_password);

  for (;;)
    asm volatile ("" ::: "memory");
}

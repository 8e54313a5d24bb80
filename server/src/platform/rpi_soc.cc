// The SoC generation and peripheral base by the CPU, the UART on the
// console's pin and the watchdog reset.

#include "rpi_soc.h"

#include "cpu.h"
#include "rpi_gpio.h"
#include "uart_16550.h"
#include "uart_pl011.h"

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
      return part % 16 == RPI_BCM2837_MIDR_PART % 16 ? 3 : 4;
    default:
      return 1;
    }
}

qz_addr_t rpi_peripheral_base(unsigned rpi_ver)
{
  switch (rpi_ver)
    {
    case 1: return RPI_BCM2835_PERIPHERALS;
    case 2: return RPI_BCM2836_PERIPHERALS;
    case 3: return RPI_BCM2837_PERIPHERALS;
    default: return RPI_BCM2711_PERIPHERALS;
    }
}

Uart_wire rpi_txd_uart_wire(qz_addr_t soc_base)
{
  using Pl011 = Qz::Uart_pl011;
  using Mu = Qz::Uart_16550;
  qz_addr_t pl011 = soc_base + Rpi_pl011_offset;
  qz_addr_t mu = soc_base + Rpi_mini_uart_offset;

  switch (gpio_txd_function(soc_base))
    {
    case Gpio_alt0:
      return { pl011 + Pl011::UART01x_DR, pl011 + Pl011::UART01x_FR,
               Pl011::UART01x_FR_TXFF, 0, Pl011::UART01x_FR_BUSY, 0 };
    case Gpio_alt5:   // the mini UART's 16550 registers, 4 bytes apart
      return { mu + (Mu::TRB << 2), mu + (Mu::LSR << 2),
               Mu::LSR_THRE, Mu::LSR_THRE, Mu::LSR_TSRE, Mu::LSR_TSRE };
    default:
      return {};
    }
}

Reset_wire rpi_reset_wire(qz_addr_t soc_base)
{
  qz_addr_t pm = soc_base + Rpi_pm_offset;
  return { pm + Wdog, Pm_password | Wdog_reset_ticks,
           pm + Rstc, Rstc_wrcfg_mask,
           Rstc_wrcfg_full_reset | Pm_password };
}

void rpi_watchdog_reset(qz_addr_t soc_base)
{
  rpi_txd_uart_wire(soc_base).drain();
  rpi_reset_wire(soc_base).fire();
}

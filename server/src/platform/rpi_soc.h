#pragma once
// The Raspberry Pi SoCs as the boot CPU tells them apart: the generation
// (1 to 4: BCM2835, BCM2836, BCM2837, BCM2711) by the part number in MIDR,
// the peripheral base by the generation, the offsets of the blocks the
// loader drives, and the board reset by the power manager's watchdog.
// Free of state, for the early exception report as for the platform.

#include "types.h"

enum : qz_addr_t
{
  Rpi_pm_offset        = 0x100000,   // power manager with the watchdog
  Rpi_gpio_offset      = 0x200000,
  Rpi_pl011_offset     = 0x201000,
  Rpi_aux_offset       = 0x215000,   // AUX_IRQ, AUX_ENABLES, then the mini UART
  Rpi_mini_uart_offset = Rpi_aux_offset + 0x40,   // its first register
};

unsigned rpi_version(unsigned midr);
qz_addr_t rpi_peripheral_base(unsigned rpi_ver);

// Arms the watchdog for a full reset of the board; never returns.
[[noreturn]] void rpi_watchdog_reset(qz_addr_t soc_base);

#pragma once
// The Raspberry Pi SoCs as the boot CPU tells them apart: the generation
// (1 to 4: BCM2835, BCM2836, BCM2837, BCM2711) by the part number in MIDR,
// the peripheral base by the generation, the offsets of the blocks the
// loader drives, the UART GPIO 14 carries and the board reset by the power
// manager's watchdog, as wires (report_wire.h). Free of state, for the
// early exception report as for the platform.

#include "report_wire.h"
#include "rpi_socs.h"
#include "types.h"

enum : qz_addr_t
{
  Rpi_pm_offset        = RPI_PM_OFFSET,
  Rpi_gpio_offset      = RPI_GPIO_OFFSET,
  Rpi_pl011_offset     = RPI_PL011_OFFSET,
  Rpi_aux_offset       = RPI_AUX_OFFSET,
  Rpi_mini_uart_offset = RPI_MINI_UART_OFFSET,   // its first register
};

unsigned rpi_version(unsigned midr);
qz_addr_t rpi_peripheral_base(unsigned rpi_ver);

// The UART that GPIO 14 (TXD) carries, the PL011 on ALT0 or the mini UART
// on ALT5; one with a data register of 0 where it carries neither.
Uart_wire rpi_txd_uart_wire(qz_addr_t soc_base);

// The power manager's watchdog, armed for a full reset of the board.
Reset_wire rpi_reset_wire(qz_addr_t soc_base);

// Waits (bounded) until the UART on GPIO 14 has sent everything, so that
// the last line reaches the wire, then arms the watchdog for a full reset
// of the board; never returns.
[[noreturn]] void rpi_watchdog_reset(qz_addr_t soc_base);

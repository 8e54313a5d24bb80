#pragma once
// The Raspberry Pi SoCs as the boot CPU tells them apart: the generation
// (1 to 4: BCM2835, BCM2836, BCM2837, BCM2711) by the part number in MIDR,
// the peripheral base by the generation, the offsets of the blocks the
// loader drives, the UART GPIO 14 carries and the board reset by the power
// manager's watchdog, as wires (report_wire.h). Free of state, for the
// early exception report as for the platform.

#include "report_wire.h"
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

// The UART that GPIO 14 (TXD) carries, the PL011 on ALT0 or the mini UART
// on ALT5; one with a data register of 0 where it carries neither.
Uart_wire rpi_txd_uart_wire(qz_addr_t soc_base);

// The power manager's watchdog, armed for a full reset of the board.
Reset_wire rpi_reset_wire(qz_addr_t soc_base);

// Waits (bounded) until the UART on GPIO 14 has sent everything, so that
// the last line reaches the wire, then arms the watchdog for a full reset
// of the board; never returns.
[[noreturn]] void rpi_watchdog_reset(qz_addr_t soc_base);

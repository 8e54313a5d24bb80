#pragma once
// The console UART of the Raspberry Pi boards: the UART that GPIO 14 (TXD)
// carries, the PL011 on ALT0 or the mini UART on ALT5, as the firmware
// routed it (a Pi Zero W puts the mini UART there, a Pi 3 with its
// Bluetooth disabled the PL011). Where the pin carries neither, the SoC
// generation's UART is taken (the PL011 on the BCM2835 and BCM2836, the
// mini UART on the BCM2837 and BCM2711) and the pins are routed to it,
// with the clock asked from the firmware, since its set-up cannot be
// relied on either. The mini UART's clock is the core clock, which the
// firmware may run at any rate: it is asked for on either kind of pins.

#include "types.h"

// Brings the console up on the SoC of generation rpi_ver (1 to 4) with
// its peripherals at soc_base: chooses the UART, asks the firmware for the
// UART's clock where needed, sets the pulls, starts the driver, routes the
// pins, registers the driver, and describes the UART in kuart and
// kuart_flags. A failed or unusable clock query is reported on the new
// console, which then runs with the SoC's own values.
void start_console(unsigned rpi_ver, qz_addr_t soc_base);

#pragma once
// The console's pins on the GPIO block of the Raspberry Pi SoCs: GPIO 14
// (TXD) and GPIO 15 (RXD), their function and their pull resistors.

#include "types.h"

// GPIO function select values (three bits per pin).
enum Gpio_function : unsigned
{
  Gpio_alt0 = 4,    // the PL011 on GPIO 14 and 15
  Gpio_alt5 = 2,    // the mini UART on GPIO 14 and 15
};

// The function GPIO 14 carries.
unsigned gpio_txd_function(qz_addr_t soc_base);

// GPIO 14 and 15 to function fn, the other pins of the register untouched.
void gpio_route_uart_pins(qz_addr_t soc_base, unsigned fn);

// GPIO 15 pulled up, so that an unconnected RXD idles as a mark and not as
// a break (its reset pull is down); GPIO 14, an output, without pull. The
// BCM2711 has a pull register per pin group, the older SoCs the clocked
// GPPUD sequence.
void gpio_pull_uart_pins(qz_addr_t soc_base, bool bcm2711);

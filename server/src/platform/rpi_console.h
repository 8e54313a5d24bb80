#pragma once
// The console UART of the Raspberry Pi boards: the UART that GPIO 14 (TXD)
// carries, the PL011 on ALT0 or the mini UART on ALT5, as the firmware
// routed it (a Pi Zero W puts the mini UART there, a Pi 3 with its
// Bluetooth disabled the PL011). Where the pin carries neither, the SoC
// generation's UART is taken and the pins are routed to it, with the clock
// asked from the firmware, since its set-up cannot be relied on either.

#include "koptions-def.h"
#include "types.h"

enum class Console_uart { Pl011, Mini_uart };

struct Console_choice
{
  Console_uart uart;
  // The pins carry neither UART: route GPIO 14 and 15 to this one.
  bool route_pins;
};

// GPIO function select values (three bits per pin).
enum Gpio_function : unsigned
{
  Gpio_input = 0,
  Gpio_alt0 = 4,    // the PL011 on GPIO 14 and 15
  Gpio_alt5 = 2,    // the mini UART on GPIO 14 and 15
};

// gpio14_function is the function field of GPIO 14 (GPFSEL1 bits 12-14);
// rpi_ver the SoC generation (1 to 4).
Console_choice choose_console(unsigned gpio14_function, unsigned rpi_ver);

// The kernel's description of the console UART with the SoC's own values
// (a base_baud of 0 for the PL011: the kernel keeps its divisor).
Qz_kernel_options::Uart console_description(Console_uart uart,
                                            unsigned rpi_ver,
                                            qz_addr_t soc_base);

// Brings the console up: chooses the UART, routes the pins and asks the
// firmware for the UART's clock where needed, starts and registers the
// driver, and describes the UART in kuart and kuart_flags. A failed or
// unusable clock query is reported on the new console, which then runs
// with the SoC's values.
void start_console(unsigned rpi_ver, qz_addr_t soc_base);

// The console UART: the one GPIO 14 carries, or the SoC generation's with
// the pins routed to it; started with the AUX block, the clock and the
// divisor that UART needs, and described to the kernel.

#include "rpi_console.h"

#include <stdio.h>

#include "io_regblock.h"
#include "koptions.h"
#include "rpi_gpio.h"
#include "rpi_mbox.h"
#include "rpi_soc.h"
#include "support.h"
#include "uart_16550.h"
#include "uart_pl011.h"

namespace {

enum class Console_uart { Pl011, Mini_uart };

struct Console_choice
{
  Console_uart uart;
  // The pins carry neither UART: route GPIO 14 and 15 to this one.
  bool route_pins;
};

enum Registers : unsigned long
{
  Aux_enables = 0x04,   // AUX block
  Aux_mu_cntl = 0x60,   // AUX block: the mini UART's extra control
};

enum : unsigned
{
  Aux_enable_mini_uart = 1 << 0,
  Mu_cntl_rx_tx = 3,     // receiver and transmitter enabled
};

enum : qz_uint32_t
{
  Console_baud       = 115200,
  Pl011_irq          = 57,
  Pl011_irq_2711     = 153,   // the BCM2711's numbers are the GIC's
  Mini_uart_irq      = 29,
  Mini_uart_irq_2711 = 125,
  Mini_uart_clk      = 31250000,   // the 250 MHz core clock / 8
  Mini_uart_clk_2711 = 62500000,   // the 500 MHz core clock / 8
  Mini_uart_oversampling = 8,      // its base rate is the core clock / 8
  Divisor_max        = 0xFFFF,
};

unsigned const Uart_flags = Qz_kernel_options::F_uart_baud
                            | Qz_kernel_options::F_uart_base
                            | Qz_kernel_options::F_uart_irq;

// Whether the firmware's answer is the clock asked for and gives a divisor
// for the console's speed that the UART can take. The PL011's divisor is
// clock * 4 / baud in 1/64 (the driver's 32-bit arithmetic), the mini
// UART's clock / 8 / baud.
bool usable_clock(Mbox_clock_rate const &m, qz_uint32_t clock_id)
{
  if (m.clock_id() != clock_id)
    return false;
  unsigned long long rate = m.rate();
  unsigned long long divisor;
  if (clock_id == Mbox_clock_rate::Clock_uart)
    {
      if (rate * 4 > 0xFFFFFFFFULL)
        return false;
      divisor = rate * 4 / Console_baud >> 6;
    }
  else
    divisor = rate / Mini_uart_oversampling / Console_baud;
  return divisor >= 1 && divisor <= Divisor_max;
}

void start_pl011(Qz_kernel_options::Uart const &u, qz_uint32_t clock)
{
  static Qz::Io_register_block_mmio r(static_cast<qz_uint32_t>(u.base_address));
  static Qz::Uart_pl011 _uart(clock);

  _uart.startup(&r);
  set_stdio_uart(&_uart);
}

// The mini UART is 16550-compatible; its registers are 32-bit words of the
// AUX block, 4 bytes apart, with a divisor latch of its own meaning (the
// driver's Mini_uart variant). They answer only while the AUX block has the
// mini UART enabled, which a firmware without a serial console set up
// leaves off.
void start_mini_uart(Qz_kernel_options::Uart const &u, qz_addr_t soc_base)
{
  Qz::Io_register_block_mmio aux(soc_base + Rpi_aux_offset);
  aux.write<unsigned int>(Aux_enables, aux.read<unsigned int>(Aux_enables)
                                       | Aux_enable_mini_uart);
  aux.write<unsigned int>(Aux_mu_cntl, aux.read<unsigned int>(Aux_mu_cntl)
                                       | Mu_cntl_rx_tx);

  static Qz::Uart_16550 _uart(u.base_baud, 0, 8, 0, 0,
                              Qz::Uart_16550::Variant::Mini_uart);
  static Qz::Io_register_block_mmio r(static_cast<qz_uint32_t>(u.base_address),
                                      u.reg_shift);

  _uart.startup(&r);
  _uart.change_mode(Qz::Uart_16550::MODE_8N1, u.baud);
  set_stdio_uart(&_uart);
}

// gpio14_function is the function field of GPIO 14 (GPFSEL1 bits 12-14).
Console_choice choose_console(unsigned gpio14_function, unsigned rpi_ver)
{
  if (gpio14_function == Gpio_alt0)
    return { Console_uart::Pl011, false };
  if (gpio14_function == Gpio_alt5)
    return { Console_uart::Mini_uart, false };
  return { rpi_ver >= 3 ? Console_uart::Mini_uart : Console_uart::Pl011, true };
}

// The kernel's description of the console UART with the SoC's own values
// (a base_baud of 0 for the PL011: the kernel keeps its divisor).
Qz_kernel_options::Uart console_description(Console_uart uart,
                                            unsigned rpi_ver,
                                            qz_addr_t soc_base)
{
  bool bcm2711 = rpi_ver == 4;
  Qz_kernel_options::Uart u = {};
  u.baud = Console_baud;
  u.access_type = Qz_kernel_options::Uart_type_mmio;
  if (uart == Console_uart::Mini_uart)
    {
      u.base_address = soc_base + Rpi_mini_uart_offset;
      u.irqno = bcm2711 ? Mini_uart_irq_2711 : Mini_uart_irq;
      u.base_baud = bcm2711 ? Mini_uart_clk_2711 : Mini_uart_clk;
      u.reg_shift = 2;
    }
  else
    {
      u.base_address = soc_base + Rpi_pl011_offset;
      u.irqno = bcm2711 ? Pl011_irq_2711 : Pl011_irq;
    }
  return u;
}

// The clock query for the UART that the console takes: the core clock
// drives the mini UART whoever routed its pins; the PL011's clock matters
// only where the loader routes the pins, a PL011 on the firmware's pins
// keeping the divisor the firmware set.
bool asks_clock(Console_choice const &c)
{
  return c.uart == Console_uart::Mini_uart || c.route_pins;
}

} // namespace

void start_console(unsigned rpi_ver, qz_addr_t soc_base)
{
  Console_choice c = choose_console(gpio_txd_function(soc_base), rpi_ver);
  bool mini = c.uart == Console_uart::Mini_uart;
  kuart = console_description(c.uart, rpi_ver, soc_base);
  kuart_flags |= Uart_flags;

  // The divisor follows the clock the firmware reports for the UART.
  qz_uint32_t clock_id = mini ? Mbox_clock_rate::Clock_core
                              : Mbox_clock_rate::Clock_uart;
  Mbox_clock_rate clock(soc_base, clock_id);
  bool answered = false, usable = false;
  if (asks_clock(c))
    {
      answered = clock.call();
      usable = answered && usable_clock(clock, clock_id);
    }

  // Pins routed here: the pulls first, and the pins switched over only to
  // a UART already programmed, so that neither side sees a glitch.
  if (c.route_pins)
    gpio_pull_uart_pins(soc_base, rpi_ver == 4);
  if (mini)
    {
      if (usable)
        kuart.base_baud = clock.rate() / Mini_uart_oversampling;
      start_mini_uart(kuart, soc_base);
    }
  else
    start_pl011(kuart, usable ? clock.rate() : 0);
  if (c.route_pins)
    gpio_route_uart_pins(soc_base, mini ? Gpio_alt5 : Gpio_alt0);

  if (asks_clock(c) && !answered)
    clock.report_failure(mini ? "Failed to query VC for core clock"
                              : "Failed to query VC for UART clock");
  else if (answered && !usable)
    printf("  WARNING: VC reports clock %u at %u Hz, unusable for %u baud\n",
           unsigned(clock.clock_id()), unsigned(clock.rate()),
           unsigned(Console_baud));
}

// The console's pins: function select and pull resistors.

#include "rpi_gpio.h"

#include "io_regblock.h"
#include "rpi_soc.h"
#include "rpi_systimer.h"

namespace {

enum Registers : unsigned long
{
  Gpfsel1            = 0x04,   // function select of GPIO 10 to 19
  Gppud              = 0x94,   // BCM2835 to 2837: the pull to clock in
  Gppudclk0          = 0x98,   // ... into the pins set here (GPIO 0-31)
  Gpio_pup_pdn_cntrl0 = 0xE4,  // BCM2711: pulls of GPIO 0 to 15
};

enum : unsigned
{
  Gpio_txd = 14,
  Gpio_rxd = 15,
  Gpfsel_pins = 10,      // pins per function select register
  Gpfsel_bits = 3,       // bits per pin
  Gpfsel_mask = 7,

  // GPPUD values.
  Gppud_off = 0,
  Gppud_up  = 2,

  // GPIO_PUP_PDN_CNTRL values, two bits per pin.
  Pup_pdn_bits = 2,
  Pup_pdn_mask = 3,
  Pup_pdn_none = 0,
  Pup_pdn_up   = 1,

  // The pads take a GPPUD value and its clock only after 150 cycles of
  // the core clock: 2 us cover them down to 75 MHz.
  Pad_setup_us = 2,
  // A system timer that does not run ends the wait after this many reads.
  Pad_setup_polls = 100000,
};

unsigned gpfsel_shift(unsigned pin) { return pin % Gpfsel_pins * Gpfsel_bits; }

void pad_setup_wait(qz_addr_t soc_base)
{
  // One tick more: the first may come right after the start.
  Systimer_deadline d(soc_base, Pad_setup_us + 1);
  for (unsigned i = 0; i < Pad_setup_polls && !d.passed(); ++i)
    ;
}

// Clocks the pull value into one pin and takes both signals away again.
void gppud_pull(Qz::Io_register_block const &gpio, qz_addr_t soc_base,
                unsigned pin, unsigned value)
{
  gpio.write<unsigned int>(Gppud, value);
  pad_setup_wait(soc_base);
  gpio.write<unsigned int>(Gppudclk0, 1u << pin);
  pad_setup_wait(soc_base);
  gpio.write<unsigned int>(Gppud, Gppud_off);
  gpio.write<unsigned int>(Gppudclk0, 0);
}

unsigned pup_pdn_shift(unsigned pin) { return pin * Pup_pdn_bits; }

} // namespace

unsigned gpio_txd_function(qz_addr_t soc_base)
{
  Qz::Io_register_block_mmio gpio(soc_base + Rpi_gpio_offset);
  return (gpio.read<unsigned int>(Gpfsel1) >> gpfsel_shift(Gpio_txd))
         & Gpfsel_mask;
}

void gpio_route_uart_pins(qz_addr_t soc_base, unsigned fn)
{
  Qz::Io_register_block_mmio gpio(soc_base + Rpi_gpio_offset);
  unsigned mask = Gpfsel_mask << gpfsel_shift(Gpio_txd)
                  | Gpfsel_mask << gpfsel_shift(Gpio_rxd);
  unsigned v = gpio.read<unsigned int>(Gpfsel1) & ~mask;
  gpio.write<unsigned int>(Gpfsel1, v | fn << gpfsel_shift(Gpio_txd)
                                      | fn << gpfsel_shift(Gpio_rxd));
}

void gpio_pull_uart_pins(qz_addr_t soc_base, bool bcm2711)
{
  Qz::Io_register_block_mmio gpio(soc_base + Rpi_gpio_offset);
  if (!bcm2711)
    {
      gppud_pull(gpio, soc_base, Gpio_txd, Gppud_off);
      gppud_pull(gpio, soc_base, Gpio_rxd, Gppud_up);
      return;
    }

  unsigned v = gpio.read<unsigned int>(Gpio_pup_pdn_cntrl0);
  v &= ~(Pup_pdn_mask << pup_pdn_shift(Gpio_txd)
         | Pup_pdn_mask << pup_pdn_shift(Gpio_rxd));
  gpio.write<unsigned int>(Gpio_pup_pdn_cntrl0,
                           v | Pup_pdn_none << pup_pdn_shift(Gpio_txd)
                             | Pup_pdn_up << pup_pdn_shift(Gpio_rxd));
}

// The early exception report of the Raspberry Pi boards: one line on the
// UART that GPIO 14 carries as the board's firmware left it, then the
// watchdog's reset. It runs before the platform object and its console
// exist, perhaps before the zero-initialised data is cleared: it keeps
// nothing of its own but a flag in the initialised data, and touches no
// UART register but the data register and the status it waits on. The
// firmware has set that UART up (enable_uart=1); one it left off loses the
// line, nothing more.

#include "exception_report.h"

#include "cpu.h"
#include "mmio.h"
#include "rpi_gpio.h"
#include "rpi_soc.h"
#include "uart_16550.h"

namespace {

enum : unsigned long
{
  Pl011_dr  = 0x00,
  Pl011_fr  = 0x18,
  // The mini UART's 16550 registers, 4 bytes apart.
  Mu_io     = Qz::Uart_16550::TRB << 2,
  Mu_lsr    = Qz::Uart_16550::LSR << 2,
};

enum : unsigned
{
  Pl011_fr_txff = 0x20,  // transmit FIFO full
  Mu_lsr_thre   = Qz::Uart_16550::LSR_THRE,  // transmitter takes a byte
  // Status reads per byte before the rest of the line is given up: far
  // longer than a byte takes at any usual rate.
  Tx_polls      = 100000,
};

// A UART's data register and the status bit that says it takes a byte.
struct Early_uart
{
  unsigned long data, status;
  unsigned mask, ready;     // takes a byte when (status & mask) == ready
};

// The UART GPIO 14 carries, if any.
bool txd_uart(qz_addr_t soc_base, Early_uart *u)
{
  unsigned fn = gpio_txd_function(soc_base);
  qz_addr_t pl011 = soc_base + Rpi_pl011_offset;
  qz_addr_t mu = soc_base + Rpi_mini_uart_offset;
  if (fn == Gpio_alt0)
    *u = { pl011 + Pl011_dr, pl011 + Pl011_fr, Pl011_fr_txff, 0 };
  else if (fn == Gpio_alt5)
    *u = { mu + Mu_io, mu + Mu_lsr, Mu_lsr_thre, Mu_lsr_thre };
  else
    return false;
  return true;
}

bool send(Early_uart const &u, unsigned char c)
{
  for (unsigned n = 0; n < Tx_polls; ++n)
    if ((Qz::Mmio::read32(u.status) & u.mask) == u.ready)
      {
        Qz::Mmio::write32(u.data, c);
        return true;
      }
  return false;
}

// Set once the report has begun: a fault inside it resets at once.
bool reporting __attribute__((section(".data")));

} // namespace

void early_exception_report(Exception_frame const &f)
{
  qz_addr_t base = rpi_peripheral_base(rpi_version(Cpu::midr()));
  Early_uart u;
  if (!reporting && txd_uart(base, &u))
    {
      reporting = true;
      char line[96];
      size_t len = format_early_exception_line(f, line, sizeof(line));
      for (size_t i = 0; i < len; ++i)
        if ((line[i] == '\n' && !send(u, '\r')) || !send(u, line[i]))
          break;
    }
  rpi_watchdog_reset(base);
}

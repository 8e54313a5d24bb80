// The early exception report of the Raspberry Pi boards: one line on the
// UART that GPIO 14 carries as the board's firmware left it, then, once the
// line has left the transmitter, the watchdog's reset. It runs before the
// platform object and its console exist, perhaps before the
// zero-initialised data is cleared: it keeps
// nothing of its own but a flag in the initialised data, and touches no
// UART register but the data register and the status it waits on. The
// firmware has set that UART up (enable_uart=1); one it left off loses the
// line, nothing more.

#include "exception_report.h"

#include "cpu.h"
#include "rpi_soc.h"

namespace {

// Set once the report has begun: a fault inside it resets at once.
bool reporting __attribute__((section(".data")));

} // namespace

void early_exception_report(Exception_frame const &f)
{
  qz_addr_t base = rpi_peripheral_base(rpi_version(Cpu::midr()));
  Uart_wire u = rpi_txd_uart_wire(base);
  if (!reporting && u.present())
    {
      reporting = true;
      char line[96];
      size_t len = format_early_exception_line(f, line, sizeof(line));
      for (size_t i = 0; i < len; ++i)
        if ((line[i] == '\n' && !u.send('\r')) || !u.send(line[i]))
          break;
    }
  rpi_watchdog_reset(base);
}

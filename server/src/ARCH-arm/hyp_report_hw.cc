// The HYP report's vectors put in place on the target.

#include "hyp_report.h"

#include "cache.h"
#include "cp15.h"

extern "C" {

// In the reserved stretch with the vectors (hyp_report.S).
struct Hyp_report_wires
{
  Uart_wire uart;
  Reset_wire reset;
};

extern Hyp_report_wires hyp_report_wires;
extern char hyp_report_vectors[];

}

static_assert(sizeof(Hyp_report_wires) == UART_WIRE_SIZE + RESET_WIRE_SIZE,
              "Hyp_report_wires");

namespace Hyp_report {

void install(Uart_wire const &uart, Reset_wire const &reset)
{
  hyp_report_wires.uart = uart;
  hyp_report_wires.reset = reset;
  Barrier::dsb_system();
  CP15_WRITE(c12, 4, c0, 0, reinterpret_cast<unsigned long>(hyp_report_vectors));
  Barrier::isb();
}

} // namespace Hyp_report

#pragma once
// The HYP report: once the loader has left HYP mode for a kernel in SVC
// mode, HVBAR points at a small vector table of the loader's
// (hyp_report.S) instead of the value nobody set that the firmware left,
// so that an exception taken to HYP (an HVC, a trap of HYP's settings)
// prints one line, "CPU exception taken to HYP: KIND, HSR 0x........,
// ELR 0x........", on the console's UART and resets the board. The table
// and its data lie in the stretch reserved for the parked CPUs
// (".cpu_boot", which the kernel is told to leave alone), and they use
// nothing else of the loader's.

#include "report_wire.h"

namespace Hyp_report {

// In HYP, before the loader leaves it: the wires (a UART without a data
// register sends nothing) into the table's data, then HVBAR at the table.
void install(Uart_wire const &uart, Reset_wire const &reset);

} // namespace Hyp_report

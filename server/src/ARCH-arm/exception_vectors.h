#pragma once
// The loader's exception vectors (exception_vectors.S): installed at the
// start of the run-time set-up, so that an unexpected exception ends in a
// report (exception_report.h) instead of a hang, and taken out again
// before the kernel is entered.

namespace Exception_vectors {

// Keeps the vector base found (VBAR, SCTLR.V, and HVBAR in HYP) and puts
// the loader's tables there: VBAR with SCTLR.V clear, HVBAR while in HYP.
void install();

// Puts HVBAR back as found; called in HYP before the loader leaves it for
// SVC, where HVBAR can no longer be written.
void restore_hyp();

// Puts back every vector base found that the current mode can reach:
// before the kernel is entered.
void restore();

} // namespace Exception_vectors

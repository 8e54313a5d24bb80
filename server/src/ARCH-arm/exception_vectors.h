#pragma once
// The loader's exception vectors (exception_vectors.S): put in place by
// the entry code as soon as the loader runs at its link address (crt0.S,
// which keeps the vector bases found), so that an unexpected exception
// ends in a report (exception_report.h) instead of a hang, and taken out
// again before the kernel is entered.

namespace Exception_vectors {

// Puts HVBAR back as found; called in HYP before the loader leaves it for
// SVC, where HVBAR can no longer be written, on a board without the HYP
// report (hyp_report.h), which otherwise takes HVBAR's place.
void restore_hyp();

// Puts back every vector base found that the current mode can reach:
// before the kernel is entered.
void restore();

} // namespace Exception_vectors

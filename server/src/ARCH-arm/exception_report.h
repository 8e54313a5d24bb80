#pragma once
// The report of an unexpected CPU exception: what the vectors
// (exception_vectors.S) saved, decoded and printed, then the reboot prompt.

#include <stddef.h>

#include "exception_frame.h"

struct Exception_frame
{
  unsigned r[13];
  unsigned sp, lr;
  unsigned pc;          // the exception's return address (lr or ELR_hyp)
  unsigned spsr;
  unsigned cpsr;        // the handler's
  unsigned vector;      // offset in the vector table
  unsigned hyp;         // taken to HYP
  unsigned dfsr, dfar, ifsr, ifar;
  unsigned hsr, hdfar, hifar;
};

static_assert(offsetof(Exception_frame, r) == EXC_FRAME_R, "r");
static_assert(offsetof(Exception_frame, sp) == EXC_FRAME_SP, "sp");
static_assert(offsetof(Exception_frame, lr) == EXC_FRAME_LR, "lr");
static_assert(offsetof(Exception_frame, pc) == EXC_FRAME_PC, "pc");
static_assert(offsetof(Exception_frame, spsr) == EXC_FRAME_SPSR, "spsr");
static_assert(offsetof(Exception_frame, cpsr) == EXC_FRAME_CPSR, "cpsr");
static_assert(offsetof(Exception_frame, vector) == EXC_FRAME_VECTOR, "vector");
static_assert(offsetof(Exception_frame, hyp) == EXC_FRAME_HYP, "hyp");
static_assert(offsetof(Exception_frame, dfsr) == EXC_FRAME_DFSR, "dfsr");
static_assert(offsetof(Exception_frame, dfar) == EXC_FRAME_DFAR, "dfar");
static_assert(offsetof(Exception_frame, ifsr) == EXC_FRAME_IFSR, "ifsr");
static_assert(offsetof(Exception_frame, ifar) == EXC_FRAME_IFAR, "ifar");
static_assert(offsetof(Exception_frame, hsr) == EXC_FRAME_HSR, "hsr");
static_assert(offsetof(Exception_frame, hdfar) == EXC_FRAME_HDFAR, "hdfar");
static_assert(offsetof(Exception_frame, hifar) == EXC_FRAME_HIFAR, "hifar");
static_assert(sizeof(Exception_frame) == EXC_FRAME_SIZE, "size");

// What happened: "undefined instruction", "data abort", ...
char const *exception_kind(Exception_frame const &f);
// The address of the instruction concerned: the one that faulted, or for
// a call the call itself, or for an interrupt the one it came before.
unsigned exception_address(Exception_frame const &f);
// The name of a CPSR mode field ("SVC", "HYP", ...; "?" for none).
char const *cpu_mode_name(unsigned psr);

// The report's text, NUL-terminated and cut to size; returns its length.
size_t format_exception_report(Exception_frame const &f, char *buf,
                               size_t size);

// The early report's one line: "CPU exception before the console: KIND
// at 0xADDRESS", NUL-terminated and cut to size; returns its length.
size_t format_early_exception_line(Exception_frame const &f, char *buf,
                                   size_t size);

// From here on an exception is reported on the platform's console (or,
// without one, resets through the platform): called once the platform is
// chosen. Before, the early report takes it.
void exception_reports_on_console();

// The early report, the platform's: the line above where the board's
// firmware left a UART, then the board's reset. It may run before the
// zero-initialised data is cleared and before any static constructor:
// it uses no object of the loader's.
[[noreturn]] void early_exception_report(Exception_frame const &f);

// Called by the vectors on the exception stack; never returns. Before the
// platform is chosen, the early report. Then the report and the reboot
// prompt; without a console, and for an exception inside the report, the
// reset at once (choosing the platform first if that has failed before).
extern "C" [[noreturn]] void exception_entry(Exception_frame const *f);

// Taking the loader's exception vectors out again on the target (the entry
// code puts them in place).

#include "exception_vectors.h"

#include <stddef.h>

#include "cache.h"
#include "cp15.h"
#include "cpu.h"
#include "vectors_found.h"

// The vector bases found, kept by the entry code (crt0.S) before it put
// the loader's in place; in the initialised data, as it runs before the
// zero-initialised data is cleared.
struct Vectors_found
{
  unsigned vbar;
  unsigned sctlr_v;
  unsigned hvbar;
  unsigned hvbar_taken;
};

static_assert(offsetof(Vectors_found, vbar) == VECTORS_FOUND_VBAR, "vbar");
static_assert(offsetof(Vectors_found, sctlr_v) == VECTORS_FOUND_SCTLR_V, "sctlr_v");
static_assert(offsetof(Vectors_found, hvbar) == VECTORS_FOUND_HVBAR, "hvbar");
static_assert(offsetof(Vectors_found, hvbar_taken) == VECTORS_FOUND_HVBAR_TAKEN,
              "hvbar_taken");
static_assert(sizeof(Vectors_found) == VECTORS_FOUND_SIZE, "size");

extern "C" {
Vectors_found exception_vectors_found __attribute__((section(".data")));
}

namespace {

void set_vbar(unsigned v)
{
  CP15_WRITE(c12, 0, c0, 0, v);
}

void set_hvbar(unsigned v)
{
  CP15_WRITE(c12, 4, c0, 0, v);
}

bool in_hyp() { return Cpu::mode() == Cpu::Mode_hyp; }

} // namespace

namespace Exception_vectors {

void restore_hyp()
{
  if (!exception_vectors_found.hvbar_taken || !in_hyp())
    return;
  set_hvbar(exception_vectors_found.hvbar);
  exception_vectors_found.hvbar_taken = 0;
  Barrier::isb();
}

void restore()
{
  restore_hyp();
  set_vbar(exception_vectors_found.vbar);
  Cpu::set_sctlr(Cpu::sctlr() | exception_vectors_found.sctlr_v);
}

} // namespace Exception_vectors

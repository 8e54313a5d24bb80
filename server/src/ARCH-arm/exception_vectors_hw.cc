// Installing and removing the loader's exception vectors on the target.

#include "exception_vectors.h"

#include "cache.h"
#include "cp15.h"
#include "cpu.h"

extern "C" char exception_vectors[], exception_vectors_hyp[];

namespace {

// What the loader found. Installed before the zero-initialised data is
// cleared, so it lives in the initialised data.
struct Found
{
  unsigned vbar;
  unsigned sctlr_v;
  unsigned hvbar;
  bool hvbar_installed;
};

Found found __attribute__((section(".data")));

unsigned vbar()
{
  return CP15_READ(c12, 0, c0, 0);
}

void set_vbar(unsigned v)
{
  CP15_WRITE(c12, 0, c0, 0, v);
}

unsigned hvbar()
{
  return CP15_READ(c12, 4, c0, 0);
}

void set_hvbar(unsigned v)
{
  CP15_WRITE(c12, 4, c0, 0, v);
}

bool in_hyp() { return Cpu::mode() == Cpu::Mode_hyp; }

} // namespace

namespace Exception_vectors {

void install()
{
  found.vbar = vbar();
  found.sctlr_v = Cpu::sctlr() & SCTLR_V;
  set_vbar(reinterpret_cast<unsigned>(exception_vectors));
  if (in_hyp())
    {
      found.hvbar = hvbar();
      found.hvbar_installed = true;
      set_hvbar(reinterpret_cast<unsigned>(exception_vectors_hyp));
    }
  // Ends with the barrier that puts the new bases in force.
  Cpu::set_sctlr(Cpu::sctlr() & ~unsigned(SCTLR_V));
}

void restore_hyp()
{
  if (!found.hvbar_installed || !in_hyp())
    return;
  set_hvbar(found.hvbar);
  found.hvbar_installed = false;
  Barrier::isb();
}

void restore()
{
  restore_hyp();
  set_vbar(found.vbar);
  Cpu::set_sctlr(Cpu::sctlr() | found.sctlr_v);
}

} // namespace Exception_vectors

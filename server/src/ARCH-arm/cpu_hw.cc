// CP15 and CPSR accesses of the target.

#include "cpu.h"

#include "cache.h"
#include "cp15.h"

namespace Cpu {

unsigned midr()   { return CP15_READ(c0, 0, c0, 0); }
unsigned ctr()    { return CP15_READ(c0, 0, c0, 1); }
unsigned tcmtr()  { return CP15_READ(c0, 0, c0, 2); }
unsigned tlbtr()  { return CP15_READ(c0, 0, c0, 3); }
unsigned mpidr()  { return CP15_READ(c0, 0, c0, 5); }
unsigned revidr() { return CP15_READ(c0, 0, c0, 6); }

// CP15_READ pastes its operands into the instruction text, so opc2 must be a literal there; the
// switch turns the run-time number into one of eight fixed MRCs. A value above 7 reads as 7.
unsigned id_c1(unsigned opc2)
{
  switch (opc2)
    {
    case 0: return CP15_READ(c0, 0, c1, 0);
    case 1: return CP15_READ(c0, 0, c1, 1);
    case 2: return CP15_READ(c0, 0, c1, 2);
    case 3: return CP15_READ(c0, 0, c1, 3);
    case 4: return CP15_READ(c0, 0, c1, 4);
    case 5: return CP15_READ(c0, 0, c1, 5);
    case 6: return CP15_READ(c0, 0, c1, 6);
    default: return CP15_READ(c0, 0, c1, 7);
    }
}

unsigned id_c2(unsigned opc2)
{
  switch (opc2)
    {
    case 0: return CP15_READ(c0, 0, c2, 0);
    case 1: return CP15_READ(c0, 0, c2, 1);
    case 2: return CP15_READ(c0, 0, c2, 2);
    case 3: return CP15_READ(c0, 0, c2, 3);
    case 4: return CP15_READ(c0, 0, c2, 4);
    // Takes 5 and everything above it, so id_c2(7) returns ID_ISAR5.
    default: return CP15_READ(c0, 0, c2, 5);
    }
}

unsigned mode()
{
  unsigned cpsr;
  asm volatile ("mrs %0, cpsr" : "=r"(cpsr));
  // Drops the flags and the interrupt mask bits: a CPSR of 0x1da gives 0x1a, Mode_hyp.
  return cpsr & Mode_mask;
}

unsigned sctlr() { return CP15_READ(c1, 0, c0, 0); }
unsigned hsctlr() { return CP15_READ(c1, 4, c0, 0); }

void set_sctlr(unsigned value)
{
  CP15_WRITE(c1, 0, c0, 0, value);
  // Without the barrier, instructions already fetched could still run under the old MMU and cache
  // settings.
  Barrier::isb();
}

void set_hsctlr(unsigned value)
{
  // opc1 4 selects the HYP register, which PL1 modes cannot access; set_ctlr() checks the mode
  // first.
  CP15_WRITE(c1, 4, c0, 0, value);
  Barrier::isb();
}

void set_vpidr(unsigned value)   { CP15_WRITE(c0, 4, c0, 0, value); }
void set_vmpidr(unsigned value)  { CP15_WRITE(c0, 4, c0, 5, value); }
unsigned hdcr()                  { return CP15_READ(c1, 4, c1, 1); }
void set_hdcr(unsigned value)    { CP15_WRITE(c1, 4, c1, 1, value); }
void set_cnthp_ctl(unsigned value) { CP15_WRITE(c14, 4, c2, 1, value); }
void set_hcr(unsigned value)     { CP15_WRITE(c1, 4, c1, 0, value); }
void set_hstr(unsigned value)    { CP15_WRITE(c1, 4, c1, 3, value); }
unsigned hcptr()                 { return CP15_READ(c1, 4, c1, 2); }
void set_hcptr(unsigned value)   { CP15_WRITE(c1, 4, c1, 2, value); }
unsigned cnthctl()               { return CP15_READ(c14, 4, c1, 0); }
void set_cnthctl(unsigned value) { CP15_WRITE(c14, 4, c1, 0, value); }
unsigned cntv_ctl()              { return CP15_READ(c14, 0, c3, 1); }
void set_cntv_ctl(unsigned value) { CP15_WRITE(c14, 0, c3, 1, value); }

void set_cntvoff(unsigned long long value)
{
  // CNTVOFF is 64 bits wide, so it takes an MCRR with two registers: %Q0 is the low word, %R0 the
  // high one. 0x100000002 passes 2, then 1.
  asm volatile ("mcrr p15, 4, %Q0, %R0, c14" : : "r"(value) : "memory");
}

} // namespace Cpu

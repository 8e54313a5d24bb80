// The barrier, cache maintenance and cache identification instructions of
// the target. The image is built for ARMv6, whose assembler rejects DSB
// and ISB: those two are given as their encodings.

#include "cache.h"

#include "cp15.h"

namespace Barrier {

void dsb_cp15()
{
  CP15_WRITE(c7, 0, c10, 4, 0);
}

void dsb_sy()
{
  asm volatile (".inst 0xf57ff04f  @ dsb sy" : : : "memory");
}

void isb_cp15()
{
  CP15_WRITE(c7, 0, c5, 4, 0);
}

void isb_sy()
{
  asm volatile (".inst 0xf57ff06f  @ isb sy" : : : "memory");
}

} // namespace Barrier

namespace Cache {

namespace Data {

void clean_line(unsigned long addr)
{
  CP15_WRITE(c7, 0, c10, 1, addr);
}

void inv_line(unsigned long addr)
{
  CP15_WRITE(c7, 0, c6, 1, addr);
}

void clean_all_armv6()
{
  CP15_WRITE(c7, 0, c10, 0, 0);
}

void clean_setway(unsigned long setway)
{
  CP15_WRITE(c7, 0, c10, 2, setway);
}

} // namespace Data

namespace Insn {

void inv_all()
{
  CP15_WRITE(c7, 0, c5, 0, 0);
}

void inv_all_arm1176()
{
  unsigned psr;
  asm volatile ("mrs %0, cpsr\n\t"
                "cpsid aif\n\t"
                ".rept 4\n\t"
                "mcr p15, 0, %1, c7, c5, 0\n\t"
                ".endr\n\t"
                "msr cpsr_cx, %0\n\t"   // the A mask lies in x
                ".rept 11\n\t"
                "nop\n\t"
                ".endr"
                : "=&r"(psr) : "r"(0) : "memory");
}

} // namespace Insn

namespace Branch_predictor {

void inv_all()
{
  CP15_WRITE(c7, 0, c5, 6, 0);
}

} // namespace Branch_predictor

unsigned clidr()
{
  return CP15_READ(c0, 1, c0, 1);
}

unsigned ccsidr(unsigned csselr)
{
  CP15_WRITE(c0, 2, c0, 0, csselr);
  Barrier::isb();
  return CP15_READ(c0, 1, c0, 0);
}

} // namespace Cache

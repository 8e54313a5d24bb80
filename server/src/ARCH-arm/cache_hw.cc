// The barrier, cache maintenance and cache identification instructions of
// the target. The image is built for ARMv6, whose assembler rejects DSB
// and ISB: those two are given as their encodings.

#include "cache.h"

namespace Barrier {

void dsb_cp15()
{
  asm volatile ("mcr p15, 0, %0, c7, c10, 4" : : "r"(0) : "memory");
}

void dsb_sy()
{
  asm volatile (".inst 0xf57ff04f  @ dsb sy" : : : "memory");
}

void isb_cp15()
{
  asm volatile ("mcr p15, 0, %0, c7, c5, 4" : : "r"(0) : "memory");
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
  asm volatile ("mcr p15, 0, %0, c7, c10, 1" : : "r"(addr) : "memory");
}

void inv_line(unsigned long addr)
{
  asm volatile ("mcr p15, 0, %0, c7, c6, 1" : : "r"(addr) : "memory");
}

void clean_all_armv6()
{
  asm volatile ("mcr p15, 0, %0, c7, c10, 0" : : "r"(0) : "memory");
}

void clean_setway(unsigned long setway)
{
  asm volatile ("mcr p15, 0, %0, c7, c10, 2" : : "r"(setway) : "memory");
}

} // namespace Data

namespace Insn {

void inv_all()
{
  asm volatile ("mcr p15, 0, %0, c7, c5, 0" : : "r"(0) : "memory");
}

} // namespace Insn

namespace Branch_predictor {

void inv_all()
{
  asm volatile ("mcr p15, 0, %0, c7, c5, 6" : : "r"(0) : "memory");
}

} // namespace Branch_predictor

unsigned clidr()
{
  unsigned v;
  asm volatile ("mrc p15, 1, %0, c0, c0, 1" : "=r"(v));
  return v;
}

unsigned ccsidr(unsigned csselr)
{
  asm volatile ("mcr p15, 2, %0, c0, c0, 0" : : "r"(csselr) : "memory");
  Barrier::isb();
  unsigned v;
  asm volatile ("mrc p15, 1, %0, c0, c0, 0" : "=r"(v));
  return v;
}

} // namespace Cache

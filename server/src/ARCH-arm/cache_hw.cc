// The barrier and cache maintenance instructions of the target. The image
// is built for ARMv6, whose assembler rejects DSB and ISB: those two are
// given as their encodings.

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

} // namespace Data

namespace Insn {

void inv_all()
{
  asm volatile ("mcr p15, 0, %0, c7, c5, 0" : : "r"(0) : "memory");
}

} // namespace Insn

} // namespace Cache

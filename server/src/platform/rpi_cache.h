#pragma once
// Cache maintenance and barriers around the firmware mailbox message.
// One image runs on the ARM1176 (ARMv6) and on ARMv7 cores, so the data
// synchronisation barrier is picked at run time: ARMv6 knows only the CP15
// form, and the ARMv7 cores are to get the architectural DSB SY. The
// by-address and instruction-cache operations below exist on both.
// On the host there is no cache; only the compiler is kept from caching
// memory across the calls, since the simulated firmware writes behind it.

#include "cpu.h"

namespace Barrier {

inline void dsb_system()
{
#ifdef KELVARINE_HOST
  asm volatile ("" ::: "memory");
#else
  if (Cpu::is_armv7(Cpu::midr()))
    asm volatile (".inst 0xf57ff04f  @ dsb sy" ::: "memory");
  else
    asm volatile ("mcr p15, 0, %0, c7, c10, 4" : : "r"(0) : "memory");
#endif
}

} // namespace Barrier

namespace Cache { namespace Data {

// Writes the line holding addr back to memory, so that another bus master
// (the VideoCore) sees it.
inline void clean(unsigned long addr)
{
  Barrier::dsb_system();
#ifndef KELVARINE_HOST
  asm volatile ("mcr p15, 0, %0, c7, c10, 1" : : "r"(addr) : "memory");
  asm volatile ("mcr p15, 0, %0, c7, c5, 0" : : "r"(0) : "memory");
#else
  (void)addr;
#endif
  Barrier::dsb_system();
}

// Drops the line holding addr, so that the next read fetches what another
// bus master wrote to memory.
inline void inv(unsigned long addr)
{
  Barrier::dsb_system();
#ifndef KELVARINE_HOST
  asm volatile ("mcr p15, 0, %0, c7, c6, 1" : : "r"(addr) : "memory");
  asm volatile ("mcr p15, 0, %0, c7, c5, 0" : : "r"(0) : "memory");
#else
  (void)addr;
#endif
  Barrier::dsb_system();
}

}} // namespace Cache::Data

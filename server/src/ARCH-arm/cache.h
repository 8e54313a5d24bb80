#pragma once
// Barriers and cache maintenance by address, for memory that another bus
// master (the VideoCore) reads or writes behind the CPU's caches.
//
// One image runs on the ARM1176 (ARMv6) and on ARMv7 cores, so the barrier
// form is picked at run time from MIDR: ARMv6 knows only the CP15 forms,
// and the ARMv7 cores get the architectural DSB SY / ISB SY. The
// by-address and instruction-cache operations exist on both.
//
// The single instructions are out-of-line functions (cache_hw.cc on the
// target; the host tests record them); the sequences built on them are in
// cache.cc.

namespace Barrier {

// Data synchronisation barrier over the whole system: every memory access
// before it has completed before any after it.
void dsb_system();

// Instruction synchronisation barrier: the instructions behind it are
// fetched anew, under the settings made before it.
void isb();

// The encodings the two above pick from.
void dsb_cp15();   // MCR p15, 0, Rt, c7, c10, 4 (ARMv6; deprecated on ARMv7)
void dsb_sy();     // DSB SY (ARMv7)
void isb_cp15();   // MCR p15, 0, Rt, c7, c5, 4 (ARMv6; deprecated on ARMv7)
void isb_sy();     // ISB SY (ARMv7)

} // namespace Barrier

namespace Cache {

namespace Data {

// Writes the line holding addr back to memory, so that another bus master
// sees it. Barriers before and after; the instruction cache is dropped too.
void clean(unsigned long addr);

// Drops the line holding addr, so that the next read fetches what another
// bus master wrote to memory. Barriers before and after; the instruction
// cache is dropped too.
void inv(unsigned long addr);

// The single operations, by virtual address, to the point of coherency.
void clean_line(unsigned long addr);   // MCR p15, 0, Rt, c7, c10, 1
void inv_line(unsigned long addr);     // MCR p15, 0, Rt, c7, c6, 1

} // namespace Data

namespace Insn {

// Invalidates the whole instruction cache (and, on the ARM1176, the branch
// target cache).
void inv_all();                        // MCR p15, 0, Rt, c7, c5, 0

} // namespace Insn

} // namespace Cache

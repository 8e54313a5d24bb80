#pragma once
// Barriers and cache maintenance: by address, for memory that another bus
// master (the VideoCore) reads or writes behind the CPU's caches, and over
// the whole caches, before the CPU runs code that was written as data.
//
// One image runs on the ARM1176 (ARMv6) and on ARMv7 cores, so the barrier
// form is picked at run time from MIDR: ARMv6 knows only the CP15 forms,
// and the ARMv7 cores get the architectural DSB SY / ISB SY (their CP15
// forms are undefined on the Cortex-A53/A72 while SCTLR.CP15BEN is clear).
// The by-address and instruction-cache operations exist on both; the whole
// data cache is one operation on the ARM1176 and a walk by set and way on
// ARMv7.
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

// Writes every dirty line of every data and unified cache level back to
// memory; a barrier behind each level.
void clean_all();

// The single operations, by virtual address, to the point of coherency.
void clean_line(unsigned long addr);   // MCR p15, 0, Rt, c7, c10, 1
void inv_line(unsigned long addr);     // MCR p15, 0, Rt, c7, c6, 1
// The whole data cache of the ARM1176.
void clean_all_armv6();                // MCR p15, 0, Rt, c7, c10, 0
// One line by level, set and way (ARMv7, DCCSW).
void clean_setway(unsigned long setway); // MCR p15, 0, Rt, c7, c10, 2

} // namespace Data

namespace Insn {

// Invalidates the whole instruction cache (and, on the ARM1176, the branch
// target cache) in the form the core needs, after a DSB, so that code
// written just before is what the next fetches find.
void invalidate();

// The single operation, and the ARM1176's form: that core may miss a line
// being filled while the operation runs (an erratum), so it takes four in
// a row with interrupts masked and eleven no-ops behind them.
void inv_all();                        // MCR p15, 0, Rt, c7, c5, 0
void inv_all_arm1176();

} // namespace Insn

namespace Branch_predictor {

// Invalidates every branch prediction.
void inv_all();                        // MCR p15, 0, Rt, c7, c5, 6 (BPIALL)

} // namespace Branch_predictor

// Cache identification of ARMv7: the levels (CLIDR), and the geometry of
// the cache that a CSSELR value selects (CSSELR written, ISB, CCSIDR read).
unsigned clidr();                      // MRC p15, 1, Rt, c0, c0, 1
unsigned ccsidr(unsigned csselr);

// Before the CPU runs code that it wrote through the data side: the data
// cache written back where it is on, a DSB, the instruction cache and the
// branch predictor dropped, then DSB and ISB.
void sync_for_new_code(bool data_cache_on);

} // namespace Cache

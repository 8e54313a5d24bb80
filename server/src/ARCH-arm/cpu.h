#pragma once
// Access to the CPU's system registers. On the target these are CP15 and
// CPSR accesses (cpu_hw.cc, hyp_to_svc.S); host tests provide a simulated
// CPU. The bit and field names come from arm_bits.h, which the entry code
// uses as well.

#include "arm_bits.h"

// Leaves HYP mode for SVC mode and returns there, with the same stack
// pointer (kept in TPIDRURW across the exception return). ARMv7 cores with
// the Virtualization Extensions only (hyp_to_svc.S).
extern "C" void cpu_hyp_to_svc();

namespace Cpu {

enum
{
  Mode_mask = PSR_MODE_MASK,
  Mode_svc = PSR_MODE_SVC,
  Mode_hyp = PSR_MODE_HYP,
};

// Identification registers (CP15 c0). The feature registers (id_*) exist
// only where has_feature_registers() says so.
unsigned midr();
unsigned ctr();
unsigned tcmtr();
unsigned tlbtr();
unsigned mpidr();
unsigned revidr();
// CP15 c0, c1, opc2 (0..7): ID_PFR0/1, ID_DFR0, ID_AFR0, ID_MMFR0..3.
unsigned id_c1(unsigned opc2);
// CP15 c0, c2, opc2 (0..5): ID_ISAR0..5.
unsigned id_c2(unsigned opc2);

// The mode field of CPSR.
unsigned mode();

inline void hyp_to_svc() { cpu_hyp_to_svc(); }

// The system control register. set_sctlr() returns once the new value
// applies to the instructions behind the call (it ends with an ISB), as
// does set_hsctlr().
unsigned sctlr();
void set_sctlr(unsigned value);

// HYP mode's own system control register (HSCTLR), which has the MMU and
// cache enables at the places SCTLR has them. HYP mode only.
unsigned hsctlr();
void set_hsctlr(unsigned value);

// The control register that governs the current mode: HSCTLR in HYP mode
// (where SCTLR has no effect), SCTLR in the others.
inline unsigned ctlr() { return mode() == Mode_hyp ? hsctlr() : sctlr(); }

inline void set_ctlr(unsigned value)
{
  if (mode() == Mode_hyp)
    set_hsctlr(value);
  else
    set_sctlr(value);
}

// Turns the MMU off, keeping the caches and every other setting.
inline void mmu_off() { set_ctlr(ctlr() & ~unsigned(SCTLR_M)); }

// The data cache of the current mode is on.
inline bool data_cache_on() { return ctlr() & SCTLR_C; }

// HYP mode's traps and timer controls, written in HYP mode only (none of
// them ends with a barrier): HCR, HSTR, HCPTR, HDCR, CNTHCTL, CNTVOFF and
// the HYP timer's control, CNTHP_CTL; and the virtual timer's control,
// CNTV_CTL. VPIDR and VMPIDR: what MIDR and MPIDR read in the non-secure
// PL1 modes.
void set_vpidr(unsigned value);
void set_vmpidr(unsigned value);
unsigned hdcr();
void set_hdcr(unsigned value);
void set_cnthp_ctl(unsigned value);
void set_hcr(unsigned value);
void set_hstr(unsigned value);
unsigned hcptr();
void set_hcptr(unsigned value);
unsigned cnthctl();
void set_cnthctl(unsigned value);
void set_cntvoff(unsigned long long value);
unsigned cntv_ctl();
void set_cntv_ctl(unsigned value);

// The fields of a MIDR value.
inline unsigned midr_implementer(unsigned midr_value)
{ return (midr_value >> MIDR_IMPLEMENTER_SHIFT) & MIDR_IMPLEMENTER_MASK; }

inline unsigned midr_variant(unsigned midr_value)
{ return (midr_value >> MIDR_VARIANT_SHIFT) & MIDR_VARIANT_MASK; }

inline unsigned midr_architecture(unsigned midr_value)
{ return (midr_value >> MIDR_ARCH_SHIFT) & MIDR_ARCH_MASK; }

inline unsigned midr_part(unsigned midr_value)
{ return (midr_value >> MIDR_PART_SHIFT) & MIDR_PART_MASK; }

inline unsigned midr_revision(unsigned midr_value)
{ return (midr_value >> MIDR_REVISION_SHIFT) & MIDR_REVISION_MASK; }

// The series of a primary part number: its top digit, in place
// (MIDR_PART_SERIES_*).
inline unsigned part_series(unsigned part)
{ return part & MIDR_PART_SERIES_MASK; }

// True on the ARMv7-A cores of these boards (Cortex-A7/A53/A72, part
// numbers 0xCxx and 0xDxx), false on the ARM1176 (0xB76). The architecture
// field cannot tell: the ARM1176 uses the CPUID scheme (0xF) as well.
inline bool is_armv7(unsigned midr_value)
{
  unsigned series = part_series(midr_part(midr_value));
  return series == MIDR_PART_SERIES_CORTEX
         || series == MIDR_PART_SERIES_CORTEX_V8;
}

// The architecture field is the CPUID scheme's 0xF.
inline bool has_cpuid_scheme(unsigned midr_value)
{ return midr_architecture(midr_value) == MIDR_ARCH_CPUID; }

// The identification feature registers (ID_PFR0 ... ID_ISAR5) exist: an
// architecture field of ARMv6 or above.
inline bool has_feature_registers(unsigned midr_value)
{ return midr_architecture(midr_value) >= MIDR_ARCH_ARMV6; }

// The core has the Virtualization Extensions (HYP mode), going by its MIDR
// and ID_PFR1.
inline bool has_virtualization_extensions(unsigned midr_value,
                                          unsigned id_pfr1)
{
  return has_cpuid_scheme(midr_value)
         && ((id_pfr1 >> ID_PFR1_VIRT_SHIFT) & ID_PFR1_VIRT_MASK) != 0;
}

} // namespace Cpu

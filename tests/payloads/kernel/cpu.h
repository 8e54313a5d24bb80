#pragma once
// CP15 identification registers and the memory-mapped I/O the verifier
// kernel uses. ARMv6 encodings only: the kernel also runs on the ARM1176.

#include "types.h"

#define KV_READ_CP15_C0(crm, op2) ({                                    \
    qz_uint32_t v_;                                                     \
    asm volatile("mrc p15, 0, %0, c0, " #crm ", " #op2 : "=r"(v_));     \
    v_; })

inline qz_uint32_t read_midr() { return KV_READ_CP15_C0(c0, 0); }

// MIDR bits 16-19: above 6 the CPU has the feature registers (c0, c1 and
// c0, c2), which the loader then copies into the KIP.
inline bool has_feature_registers(qz_uint32_t midr)
{ return ((midr >> 16) & 0xf) > 6; }

// The identification words in the KIP's order: MIDR, CTR, TCMTR, TLBTR,
// MPIDR, REVIDR, then the feature registers ID_PFR0 to ID_ISAR5, which
// only CPUs with has_feature_registers() have.
enum { Cpuid_words = 20, Cpuid_main_words = 6 };
qz_uint32_t read_cpuid(unsigned i);

// The generic timer's frequency (CNTFRQ). ARMv7 generic timer only: call
// it only where the entry code found that timer.
inline qz_uint32_t read_cntfrq()
{
  qz_uint32_t v;
  asm volatile("mrc p15, 0, %0, c14, c0, 0" : "=r"(v));
  return v;
}

// The control register of the mode the kernel runs in: SCTLR, or HSCTLR
// in HYP mode (where SCTLR has no effect).
inline qz_uint32_t read_ctlr(bool hyp)
{
  qz_uint32_t v;
  if (hyp)
    asm volatile("mrc p15, 4, %0, c1, c0, 0" : "=r"(v));
  else
    asm volatile("mrc p15, 0, %0, c1, c0, 0" : "=r"(v));
  return v;
}

// The virtual timer's control (CNTV_CTL), where the generic timer exists.
inline qz_uint32_t read_cntv_ctl()
{
  qz_uint32_t v;
  asm volatile("mrc p15, 0, %0, c14, c3, 1" : "=r"(v));
  return v;
}

// HYP mode's traps and timer controls, readable in HYP mode only: HCR,
// HSTR, HCPTR, HDCR, CNTHCTL and CNTVOFF.
#define KV_READ_HYP(crn, crm, op2) ({                                   \
    qz_uint32_t v_;                                                     \
    asm volatile("mrc p15, 4, %0, " #crn ", " #crm ", " #op2 : "=r"(v_)); \
    v_; })

inline qz_uint32_t read_hcr()     { return KV_READ_HYP(c1, c1, 0); }
inline qz_uint32_t read_hstr()    { return KV_READ_HYP(c1, c1, 3); }
inline qz_uint32_t read_hcptr()   { return KV_READ_HYP(c1, c1, 2); }
inline qz_uint32_t read_hdcr()    { return KV_READ_HYP(c1, c1, 1); }
inline qz_uint32_t read_cnthctl() { return KV_READ_HYP(c14, c1, 0); }

inline qz_uint64_t read_cntvoff()
{
  qz_uint32_t lo, hi;
  asm volatile("mrrc p15, 4, %0, %1, c14" : "=r"(lo), "=r"(hi));
  return (qz_uint64_t(hi) << 32) | lo;
}

// The coprocessor access control register: CP10 and CP11 (the FPU) in
// bits 20 to 23.
inline qz_uint32_t read_cpacr()
{
  qz_uint32_t v;
  asm volatile("mrc p15, 0, %0, c1, c0, 2" : "=r"(v));
  return v;
}

// The FPU's exception control register (VMRS FPEXC), EN in bit 30. Only
// where CPACR grants access to CP10.
inline qz_uint32_t read_fpexc()
{
  qz_uint32_t v;
  asm volatile("mrc p10, 7, %0, c8, c0, 0" : "=r"(v));
  return v;
}

inline qz_uint32_t mmio_read32(qz_addr_t a)
{ return *reinterpret_cast<qz_uint32_t volatile *>(a); }

inline void mmio_write32(qz_addr_t a, qz_uint32_t v)
{ *reinterpret_cast<qz_uint32_t volatile *>(a) = v; }

inline qz_uint8_t mem_read8(qz_addr_t a)
{ return *reinterpret_cast<qz_uint8_t volatile *>(a); }

// The SoC's peripheral base by the CPU it carries: 0x20000000 for the
// BCM2835's ARM1176, 0x3F000000 for the BCM2836's Cortex-A7 and the
// BCM2837's Cortex-A53, 0xFE000000 for the BCM2711's Cortex-A72 (where the
// firmware leaves the peripherals for a 32-bit kernel).
inline qz_addr_t peripheral_base_for(qz_uint32_t midr)
{
  unsigned part_hi = (midr >> 12) & 0xf;
  if (part_hi == 0xc)
    return 0x3f000000;
  if (part_hi == 0xd)
    return ((midr >> 4) & 0xf) == 0x3 ? 0x3f000000 : 0xfe000000;
  return 0x20000000;
}

// The system timer's free-running count (CLO, the low word): 1 MHz on
// every SoC, and there on the ARM1176 too, which has no generic timer.
inline qz_uint32_t read_system_timer(qz_uint32_t midr)
{
  enum : qz_addr_t { Systimer_clo = 0x3004 };
  return mmio_read32(peripheral_base_for(midr) + Systimer_clo);
}

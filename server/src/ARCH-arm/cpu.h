#pragma once
// Access to the CPU's system registers. On the target these are CP15 and
// CPSR accesses (cpu_hw.cc); host tests provide a simulated CPU.

namespace Cpu {

enum
{
  Mode_mask = 0x1f,
  Mode_svc = 0x13,
  Mode_hyp = 0x1a,
};

// Identification registers (CP15 c0). The feature registers (id_*) exist
// only on cores with the CPUID scheme (architecture field 0xF of MIDR).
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

// Leaves HYP mode for SVC mode and returns there, with the same stack
// pointer (kept in TPIDRURW across the exception return).
void hyp_to_svc();

// True on the ARMv7-A cores of these boards (Cortex-A7/A53/A72, part
// numbers 0xCxx and 0xDxx), false on the ARM1176 (0xB76). The architecture
// field cannot tell: the ARM1176 uses the CPUID scheme (0xF) as well.
inline bool is_armv7(unsigned midr_value)
{
  unsigned part_top = (midr_value >> 12) & 0xf;
  return part_top == 0xc || part_top == 0xd;
}

} // namespace Cpu

#pragma once
/*
 * Names of the ARM register bits and fields the loader uses, shared by the
 * entry code (.S, run through the preprocessor) and the C++ code (cpu.h).
 * Plain #defines of integer expressions only, so that the assembler takes
 * them as well: no type suffixes, no casts, nothing but these definitions.
 * Field masks apply after the shift: (reg >> X_SHIFT) & X_MASK.
 */

/* Program status registers (CPSR, SPSR): mode field and mask bits. */
#define PSR_MODE_MASK		0x1f
#define PSR_MODE_SVC		0x13
#define PSR_MODE_HYP		0x1a
#define PSR_F			(1 << 6)	/* FIQ masked */
#define PSR_I			(1 << 7)	/* IRQ masked */
#define PSR_A			(1 << 8)	/* asynchronous aborts masked */

/* System control register (CP15 c1, c0, 0). */
#define SCTLR_M			(1 << 0)	/* MMU enable */
#define SCTLR_C			(1 << 2)	/* data and unified caches */
#define SCTLR_I			(1 << 12)	/* instruction cache */

/* Coprocessor access control (CP15 c1, c0, 2): CP10 and CP11 (the FPU). */
#define CPACR_CP10_CP11_FULL	(0xf << 20)	/* full access to both */

/* Floating-point exception control register. */
#define FPEXC_EN		(1 << 30)

/*
 * Main ID register (CP15 c0, c0, 0):
 * implementer [31:24], variant [23:20], architecture [19:16],
 * primary part number [15:4], revision [3:0].
 */
#define MIDR_IMPLEMENTER_SHIFT	24
#define MIDR_IMPLEMENTER_MASK	0xff
#define MIDR_VARIANT_SHIFT	20
#define MIDR_VARIANT_MASK	0xf
#define MIDR_ARCH_SHIFT		16
#define MIDR_ARCH_MASK		0xf
#define MIDR_PART_SHIFT		4
#define MIDR_PART_BITS		12
#define MIDR_PART_MASK		((1 << MIDR_PART_BITS) - 1)
#define MIDR_REVISION_SHIFT	0
#define MIDR_REVISION_MASK	0xf

/*
 * Architecture field: 0x7 is ARMv6 in the older scheme (the identification
 * feature registers exist from there on); 0xF says "see the feature
 * registers" (the CPUID scheme), which the ARM1176 reports as well.
 */
#define MIDR_ARCH_ARMV6		0x7
#define MIDR_ARCH_CPUID		0xf

/* Primary part numbers of ARM's cores, and the series of their top digit. */
#define MIDR_PART_ARM11MPCORE	0xb02
#define MIDR_PART_ARM1176	0xb76
#define MIDR_PART_CORTEX_A7	0xc07
#define MIDR_PART_CORTEX_A53	0xd03
#define MIDR_PART_CORTEX_A72	0xd08
#define MIDR_PART_SERIES_MASK	0xf00
#define MIDR_PART_SERIES_CORTEX	0xc00	/* Cortex-A5/A7/A8/A9/A15/A17 */
#define MIDR_PART_SERIES_CORTEX_V8 0xd00 /* Cortex-A53/A72 and later */

/* Multiprocessor affinity register (CP15 c0, c0, 5): CPU in the cluster. */
#define MPIDR_CPU_MASK		0xf

/* Processor feature register 1: Virtualization Extensions field. */
#define ID_PFR1_VIRT_SHIFT	12
#define ID_PFR1_VIRT_MASK	0xf

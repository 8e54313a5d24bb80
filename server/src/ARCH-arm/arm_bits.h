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
#define PSR_MODE_USR		0x10
#define PSR_MODE_FIQ		0x11
#define PSR_MODE_IRQ		0x12
#define PSR_MODE_SVC		0x13
#define PSR_MODE_MON		0x16
#define PSR_MODE_ABT		0x17
#define PSR_MODE_HYP		0x1a
#define PSR_MODE_UND		0x1b
#define PSR_MODE_SYS		0x1f
/* The modes a privileged mode can switch to with MSR (bit n: mode 0x10+n):
 * FIQ, IRQ, SVC, ABT, UND, SYS (User's registers are System's). */
#define PSR_MODES_SWITCHABLE	0x888e
#define PSR_T			(1 << 5)	/* Thumb state */
#define PSR_F			(1 << 6)	/* FIQ masked */
#define PSR_I			(1 << 7)	/* IRQ masked */
#define PSR_A			(1 << 8)	/* asynchronous aborts masked */

/* System control register (CP15 c1, c0, 0); HYP mode's own, HSCTLR (opc1
 * 4), has M, A, C and I at the same places. */
#define SCTLR_M			(1 << 0)	/* MMU enable */
#define SCTLR_A			(1 << 1)	/* alignment checking */
#define SCTLR_C			(1 << 2)	/* data and unified caches */
#define SCTLR_I			(1 << 12)	/* instruction cache */
#define SCTLR_V			(1 << 13)	/* high vectors (0xFFFF0000) */
/* Fields ARMv8 leaves UNKNOWN unless the core resets into PL1 (the
 * firmware enters HYP and never writes SCTLR); on ARMv7 CP15BEN resets
 * set, the others clear (or are not there). */
#define SCTLR_CP15BEN		(1 << 5)	/* CP15 barriers enabled */
#define SCTLR_ITD		(1 << 7)	/* IT disabled */
#define SCTLR_SED		(1 << 8)	/* SETEND disabled */
#define SCTLR_WXN		(1 << 19)	/* write implies execute-never */
#define SCTLR_UWXN		(1 << 20)	/* ... for PL0 writes */
/* Exceptions taken big-endian (EE) and in Thumb state (TE); HSCTLR has
 * both at the same places. */
#define SCTLR_EE		(1 << 25)
#define SCTLR_TE		(1 << 30)
/* SCTLR as the reset into PL1 leaves it, for a kernel the loader leaves
 * HYP for: those fields, and the MMU off and exceptions taken in little-
 * endian ARM state, which the loader itself needs in SVC behind the
 * switch. */
#define SCTLR_PL1_RESET_SET	SCTLR_CP15BEN
#define SCTLR_PL1_RESET_CLEAR	(SCTLR_M | SCTLR_ITD | SCTLR_SED | SCTLR_WXN \
				 | SCTLR_UWXN | SCTLR_EE | SCTLR_TE)

/* Hyp coprocessor trap register (CP15 c1, c1, 2 with opc1 4): accesses
 * from the non-secure modes, HYP's own included for CP10/CP11, trapped to
 * HYP mode. */
#define HCPTR_TCP10		(1 << 10)	/* CP10 (the FPU) */
#define HCPTR_TCP11		(1 << 11)	/* CP11 (the FPU) */
#define HCPTR_TASE		(1 << 15)	/* Advanced SIMD */
#define HCPTR_TTA		(1 << 20)	/* trace registers */
#define HCPTR_TCPAC		0x80000000	/* CPACR accesses from PL1 */
/* The FPU as handed to a kernel, Advanced SIMD included. */
#define HCPTR_FPU_TRAPS		(HCPTR_TCP10 | HCPTR_TCP11 | HCPTR_TASE)

/* Hyp debug configuration (HDCR, CP15 c1, c1, 1 with opc1 4): HPMN, the
 * event counters left to the PL1 modes, in the low bits; everything above
 * is a trap of the performance monitors or debug registers to HYP (TPMCR,
 * TPM, TDE, TDA, TDOSA, TDRA and later ones) or HYP's own counters (HPME),
 * UNKNOWN at reset. */
#define HDCR_HPMN_MASK		0x1f

/* Hyp timer control (CNTHCTL, CP15 c14, c1, 0 with opc1 4): the physical
 * counter and timer open to PL1 and PL0. */
#define CNTHCTL_PL1PCTEN	(1 << 0)	/* physical counter */
#define CNTHCTL_PL1PCEN		(1 << 1)	/* physical timer */

/* Virtual timer control (CNTV_CTL, CP15 c14, c3, 1). */
#define CNTV_CTL_ENABLE		(1 << 0)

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

#define MIDR_IMPLEMENTER_ARM	0x41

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

/* Hyp syndrome register: the exception class [31:26]. */
#define HSR_EC_SHIFT		26
#define HSR_EC_MASK		0x3f
#define HSR_EC_UNKNOWN		0x00	/* undefined instruction */
#define HSR_EC_SVC		0x11
#define HSR_EC_HVC		0x12
#define HSR_EC_PABT_LOWER	0x20
#define HSR_EC_PABT_HYP		0x21
#define HSR_EC_DABT_LOWER	0x24
#define HSR_EC_DABT_HYP		0x25

/* Offsets in the exception vector tables (VBAR, HVBAR). */
#define VECTOR_RESET		0x00
#define VECTOR_UNDEF		0x04
#define VECTOR_SVC		0x08	/* HYP: hypervisor or supervisor call */
#define VECTOR_PABT		0x0c
#define VECTOR_DABT		0x10
#define VECTOR_UNUSED		0x14	/* HYP: hyp trap */
#define VECTOR_IRQ		0x18
#define VECTOR_FIQ		0x1c

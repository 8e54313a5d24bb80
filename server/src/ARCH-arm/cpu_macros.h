#pragma once
/*
 * Assembly macros for the CPU state the entry code and the way into
 * another boot image share (.S only): which core, which mode, its control
 * register, the barriers in the form the core takes, and instructions
 * fetched anew. The bit names come from arm_bits.h.
 */
#include "arm_bits.h"

/*
 * The flags EQ on the Cortex-A cores (the ARMv7 and ARMv8 part series),
 * which take the ARMv7 barrier and cache instructions, NE on the others
 * (the ARM1176). Clobbers \tmp.
 */
	.macro	cmp_cortex tmp
	mrc	p15, 0, \tmp, c0, c0, 0		@ MIDR
	and	\tmp, \tmp, #(MIDR_PART_SERIES_MASK << MIDR_PART_SHIFT)
	cmp	\tmp, #(MIDR_PART_SERIES_CORTEX << MIDR_PART_SHIFT)
	cmpne	\tmp, #(MIDR_PART_SERIES_CORTEX_V8 << MIDR_PART_SHIFT)
	.endm

/* The flags EQ in HYP mode, NE in the others. Clobbers \tmp. */
	.macro	cmp_mode_hyp tmp
	mrs	\tmp, cpsr
	and	\tmp, \tmp, #PSR_MODE_MASK
	cmp	\tmp, #PSR_MODE_HYP
	.endm

/*
 * \reg from and to the control register of the mode the flags of
 * cmp_mode_hyp name: HSCTLR on EQ (HYP mode, where SCTLR has no effect),
 * SCTLR on NE.
 */
	.macro	ctlr_read reg
	mrceq	p15, 4, \reg, c1, c0, 0	@ HSCTLR
	mrcne	p15, 0, \reg, c1, c0, 0	@ SCTLR
	.endm

	.macro	ctlr_write reg
	mcreq	p15, 4, \reg, c1, c0, 0
	mcrne	p15, 0, \reg, c1, c0, 0
	.endm

/*
 * A barrier in the form the core takes: \insn (the ARMv7 encoding) on the
 * Cortex-A cores, MCR p15, 0, Rt, c7, \crm, \opc2 on the others.
 * Clobbers \tmp and the flags.
 */
	.macro	barrier insn, crm, opc2, tmp
	cmp_cortex \tmp
	bne	.Lbarrier_cp15\@
	.inst	\insn
	b	.Lbarrier_done\@
.Lbarrier_cp15\@:
	mov	\tmp, #0
	mcr	p15, 0, \tmp, c7, \crm, \opc2
.Lbarrier_done\@:
	.endm

	.macro	isb_any tmp
	barrier	0xf57ff06f, c5, 4, \tmp		@ isb sy
	.endm

/*
 * Instructions fetched anew from memory: a DSB (the code just written has
 * reached memory), the whole instruction cache and the branch predictor
 * invalidated, then DSB and ISB. Clobbers \tmp and the flags.
 */
	.macro	fetch_afresh tmp
	cmp_cortex \tmp
	mov	\tmp, #0
	bne	.Lfetch_cp15\@
	.inst	0xf57ff04f			@ dsb sy
	mcr	p15, 0, \tmp, c7, c5, 0		@ invalidate the whole I-cache
	mcr	p15, 0, \tmp, c7, c5, 6		@ invalidate the branch predictor
	.inst	0xf57ff04f			@ dsb sy
	.inst	0xf57ff06f			@ isb sy
	b	.Lfetch_done\@
.Lfetch_cp15\@:
	mcr	p15, 0, \tmp, c7, c10, 4		@ DSB (CP15 form)
	mcr	p15, 0, \tmp, c7, c5, 0
	mcr	p15, 0, \tmp, c7, c5, 6
	mcr	p15, 0, \tmp, c7, c10, 4
	mcr	p15, 0, \tmp, c7, c5, 4		@ ISB (CP15 form)
.Lfetch_done\@:
	.endm

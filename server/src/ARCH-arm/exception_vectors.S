/*
 * The loader's exception vectors: every exception that reaches them is
 * unexpected. They save the CPU state in exception_frame (layout in
 * exception_frame.h), switch to the exception stack and call
 * void exception_entry(Exception_frame const *), which reports and resets.
 * The entry code (crt0.S, install_vectors) puts them in place (VBAR; HVBAR
 * in HYP); exception_vectors_hw.cc takes them out again.
 *
 * Before the frame is written no register is free, so the first one is
 * parked in a thread ID register that the loader does not use: TPIDRPRW
 * at PL1, HTPIDR in HYP. Both are lost once an exception is reported; the
 * board is reset behind it.
 *
 * ARMv6 baseline up to hyp_exception, which ARMv7 cores with the
 * Virtualization Extensions alone run.
 */
#include "arm_bits.h"
#include "asm_macros.h"
#include "exception_frame.h"

	.syntax	unified
	.arm
	.text

/*
 * A vector table \name for VBAR or HVBAR (no C prototype): eight branches,
 * each to a slot that parks r0 in the thread ID register CP15 c13, c0
 * with opc1 \opc1 and opc2 \opc2, saves r1-r12 into the frame and goes on
 * at \rest with r0 &frame.r[1] and r1 the vector offset. Entered in the
 * exception's mode; never returns.
 */
	.macro	vector_table name, opc1, opc2, rest
	.balign	32
func	\name
	.irp	n, 0, 1, 2, 3, 4, 5, 6, 7
	b	.L\name\()_\n
	.endr
endfunc	\name
	.irp	n, 0, 1, 2, 3, 4, 5, 6, 7
.L\name\()_\n:
	mcr	p15, \opc1, r0, c13, c0, \opc2
	ldr	r0, =exception_frame + EXC_FRAME_R + 4
	stmia	r0, {r1-r12}
	mov	r1, #(\n * 4)			@ VECTOR_*
	b	\rest
	.endr
	.endm

	/* PL1: r0 parked in TPIDRPRW. HYP: in HTPIDR. */
	vector_table exception_vectors, 0, 4, pl1_exception
	vector_table exception_vectors_hyp, 4, 2, hyp_exception

/*
 * pl1_exception (no C prototype): the rest of the frame for an exception
 * taken to a PL1 mode. Receives r0 &frame.r[1], r1 the vector offset,
 * lr and SPSR of the exception mode, the interrupted r0 in TPIDRPRW.
 * Reads the interrupted mode's sp and lr by switching to it for two
 * instructions (where MSR can reach it); then the fault registers. Never
 * returns.
 */
pl1_exception:
	sub	r0, r0, #4			@ r0: the frame
	mrc	p15, 0, r2, c13, c0, 4
	str	r2, [r0, #EXC_FRAME_R]
	str	r1, [r0, #EXC_FRAME_VECTOR]
	str	lr, [r0, #EXC_FRAME_PC]
	mrs	r2, spsr
	str	r2, [r0, #EXC_FRAME_SPSR]
	mrs	r3, cpsr
	str	r3, [r0, #EXC_FRAME_CPSR]
	mov	r4, #0
	str	r4, [r0, #EXC_FRAME_HYP]

	mov	r6, #0				@ r6, r7: sp, lr, if readable
	mov	r7, #0
	and	r4, r2, #PSR_MODE_MASK
	cmp	r4, #PSR_MODE_USR
	moveq	r4, #PSR_MODE_SYS
	mov	r5, #1
	and	r8, r4, #0xf
	mov	r5, r5, lsl r8
	ldr	r8, =PSR_MODES_SWITCHABLE
	tst	r5, r8
	beq	1f
	bic	r5, r3, #(PSR_MODE_MASK | PSR_T)
	orr	r5, r5, #(PSR_I | PSR_F)
	orr	r5, r5, r4
	msr	cpsr_c, r5			@ into the interrupted mode
	mov	r6, sp
	mov	r7, lr
	msr	cpsr_c, r3			@ back
1:	str	r6, [r0, #EXC_FRAME_SP]
	str	r7, [r0, #EXC_FRAME_LR]

	mrc	p15, 0, r2, c5, c0, 0		@ DFSR
	mrc	p15, 0, r3, c6, c0, 0		@ DFAR
	mrc	p15, 0, r4, c5, c0, 1		@ IFSR
	mrc	p15, 0, r5, c6, c0, 2		@ IFAR
	add	r6, r0, #EXC_FRAME_DFSR
	stmia	r6, {r2-r5}
	mov	r2, #0
	str	r2, [r0, #EXC_FRAME_HSR]
	str	r2, [r0, #EXC_FRAME_HDFAR]
	str	r2, [r0, #EXC_FRAME_HIFAR]

.Lreport:
	ldr	sp, =exception_stack_top
	bl	exception_entry
2:	b	2b

	.ltorg

/* ---- ARMv7 with Virtualization Extensions only from here on. ---- */
	.arch	armv7-a
	.arch_extension	virt

/*
 * hyp_exception (no C prototype): the rest of the frame for an exception
 * taken to HYP, which leaves sp and lr as they were (the vectors are in
 * place only while the loader runs in HYP). Receives r0 &frame.r[1], r1
 * the vector offset, the interrupted r0 in HTPIDR. Never returns.
 */
hyp_exception:
	sub	r0, r0, #4
	mrc	p15, 4, r2, c13, c0, 2
	str	r2, [r0, #EXC_FRAME_R]
	str	r1, [r0, #EXC_FRAME_VECTOR]
	str	sp, [r0, #EXC_FRAME_SP]
	str	lr, [r0, #EXC_FRAME_LR]
	mrs	r2, elr_hyp
	str	r2, [r0, #EXC_FRAME_PC]
	mrs	r2, spsr
	str	r2, [r0, #EXC_FRAME_SPSR]
	mrs	r2, cpsr
	str	r2, [r0, #EXC_FRAME_CPSR]
	mov	r2, #1
	str	r2, [r0, #EXC_FRAME_HYP]
	mov	r2, #0
	mov	r3, #0
	mov	r4, #0
	mov	r5, #0
	add	r6, r0, #EXC_FRAME_DFSR
	stmia	r6, {r2-r5}
	mrc	p15, 4, r2, c5, c2, 0		@ HSR
	mrc	p15, 4, r3, c6, c0, 0		@ HDFAR
	mrc	p15, 4, r4, c6, c0, 2		@ HIFAR
	add	r6, r0, #EXC_FRAME_HSR
	stmia	r6, {r2-r4}
	b	.Lreport

	.ltorg

	.section .bss.exception, "aw", %nobits
	.balign	8
	.global	exception_frame
	.type	exception_frame, %object
exception_frame:
	.space	EXC_FRAME_SIZE
	.size	exception_frame, . - exception_frame
	.balign	8
exception_stack:
	.space	0x800
exception_stack_top:

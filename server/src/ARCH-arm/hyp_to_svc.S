/*
 * void Cpu::hyp_to_svc()
 *
 * Called in HYP mode; returns to the caller in SVC mode with the same
 * stack pointer. HYP and SVC have banked stack pointers and HYP shares the
 * user-mode LR, so the return address travels in r2 and the stack pointer
 * in TPIDRURW (which keeps the copied value). Only ARMv7 cores with the
 * Virtualization Extensions get here.
 * Clobbers: r0 - r2.
 */
	.arch	armv7-a
	.arch_extension virt
	.syntax	unified
	.arm
	.text
	.global	_ZN3Cpu10hyp_to_svcEv
	.type	_ZN3Cpu10hyp_to_svcEv, %function
_ZN3Cpu10hyp_to_svcEv:
	mov	r2, lr				@ return address across the mode change
	mcr	p15, 0, sp, c13, c0, 2		@ TPIDRURW := sp
	mrs	r0, cpsr
	bic	r0, r0, #0x1f
	orr	r0, r0, #0x13			@ SVC mode
	orr	r0, r0, #0x100			@ asynchronous aborts masked
	msr	spsr_cxsf, r0			@ SPSR_hyp
	adr	r1, .Lin_svc
	msr	elr_hyp, r1
	eret
.Lin_svc:
	mrc	p15, 0, sp, c13, c0, 2		@ sp := TPIDRURW
	bx	r2
	.size	_ZN3Cpu10hyp_to_svcEv, . - _ZN3Cpu10hyp_to_svcEv

/*
 * extern "C" void cpu_hyp_to_svc();     (Cpu::hyp_to_svc() in cpu.h)
 *
 * Called in HYP mode; returns to the caller in SVC mode with the same
 * stack pointer. HYP and SVC have banked stack pointers and HYP shares the
 * user-mode LR, so the return address travels in r2 and the stack pointer
 * in TPIDRURW (which keeps the copied value). Only ARMv7 cores with the
 * Virtualization Extensions get here.
 * Receives lr (the return address) and sp (the stack to keep).
 * Clobbers: r0 - r2, TPIDRURW, SPSR_hyp, ELR_hyp. Returns with the flags
 * and the IRQ and FIQ masks as they were, and asynchronous aborts masked.
 */
#include "arm_bits.h"
#include "asm_macros.h"

	.arch	armv7-a
	.arch_extension virt
	.syntax	unified
	.arm
	.text
func	cpu_hyp_to_svc
	mov	r2, lr				@ return address across the mode change
	mcr	p15, 0, sp, c13, c0, 2		@ TPIDRURW := sp
	mrs	r0, cpsr
	bic	r0, r0, #PSR_MODE_MASK
	orr	r0, r0, #PSR_MODE_SVC
	orr	r0, r0, #PSR_A
	msr	spsr_cxsf, r0			@ SPSR_hyp
	adr	r1, .Lin_svc
	msr	elr_hyp, r1
	eret
.Lin_svc:
	mrc	p15, 0, sp, c13, c0, 2		@ sp := TPIDRURW
	bx	r2
endfunc	cpu_hyp_to_svc

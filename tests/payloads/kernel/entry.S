@ Entry of the verifier kernel.
@
@ The loader calls the entry like a function without arguments: MMU off,
@ interrupts masked, in the mode it chose for this kernel, on its own stack.
@ The kernel keeps that stack (its report needs little) and never returns:
@ it ends the run through the watchdog.

	.arm
	.section .text.entry, "ax"
	.global	_start
_start:
	mov	r0, sp			@ the stack pointer as handed over
	mrs	r1, cpsr		@ and the mode, before anything changes them
	bl	verifier_main
1:	b	1b

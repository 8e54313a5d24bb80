@ Starts the verifier kernel without a loader, for the payloads' own
@ tests: the boot core gets a stack and calls the kernel's entry the way the
@ loader does; every other core parks. ARMv6 encodings only.
@
@ Before the call it plays the loader's part as far as a test wants: it
@ enables the FPU as the loader's entry code does, and stores the words of
@ a patch list (count, then address and value pairs) that the test loads
@ raw at PATCH_LIST; without one the memory there is 0.
@
@ KERNEL_ENTRY  the kernel's entry address
@ STACK_TOP     the stack handed to the kernel
@ PATCH_LIST    where the test puts its patch list

	.arm
	.global	_start
_start:
	mrc	p15, 0, r0, c0, c0, 0	@ MIDR
	mov	r1, r0, lsl #16
	mov	r1, r1, lsr #20		@ part number
	ldr	r2, =0xb76		@ ARM1176: one core, no MPIDR
	cmp	r1, r2
	beq	boot_core
	mrc	p15, 0, r0, c0, c0, 5	@ MPIDR
	ands	r0, r0, #3
	bne	park
boot_core:
	mrc	p15, 0, r0, c1, c0, 2	@ CPACR: full access to CP10 and CP11
	orr	r0, r0, #0x00f00000
	mcr	p15, 0, r0, c1, c0, 2
	mov	r0, #0
	mcr	p15, 0, r0, c7, c5, 4	@ ISB (CP15 form: ARM1176 and Cortex-A7)
	mov	r0, #0x40000000		@ FPEXC.EN
	mcr	p10, 7, r0, c8, c0, 0	@ vmsr fpexc, r0
	ldr	r0, =PATCH_LIST
	ldr	r1, [r0], #4
apply_patch:
	subs	r1, r1, #1
	bmi	patched
	ldr	r2, [r0], #4
	ldr	r3, [r0], #4
	str	r3, [r2]
	b	apply_patch
patched:
	ldr	sp, =STACK_TOP
	ldr	r4, =KERNEL_ENTRY
	blx	r4
park:
	mcr	p15, 0, r0, c7, c0, 4	@ wait for interrupt
	b	park

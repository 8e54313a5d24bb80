@ Entry of the verifier kernel.
@
@ The loader calls the entry like a function without arguments: MMU off,
@ interrupts masked, in the mode it chose for this kernel, on its own stack.
@ The kernel keeps that stack (its report needs little) and never returns:
@ it ends the run through the watchdog.
@
@ Before anything else the entry samples the generic timer's physical count
@ (CNTPCT): run under the emulator's instruction counting it tells how many
@ instructions the boot took up to here. Right behind it the virtual count
@ (CNTVCT), then the physical one again, which brackets it whatever the
@ host does between the reads: both must be readable in the mode the kernel
@ got (a kernel in SVC mode traps on the physical one where HYP mode keeps
@ it to itself), and with CNTVOFF = 0 the virtual count lies between the
@ two physical ones.
@ Only cores whose ID_PFR1 names a generic timer read them; the ARM1176 has
@ none (nor the instructions), and there the samples are reported absent.
@ The system timer (CLO, 1 MHz of the same virtual time), whose address
@ depends on the SoC, is read by verifier_main before anything else, on
@ every core.
@
@ Right behind them, on the same cores (the Cortex-A7, A53 and A72, whose
@ performance monitors are architectural), PMCR and the cycle counter
@ PMCCNTR: a kernel in SVC mode traps on them while HDCR's TPMCR and TPM
@ are set, which HYP mode's reset leaves UNKNOWN.
@
@ Built with KERNEL_HVC, the entry's first instruction is an HVC
@ (kernel_hvc), which only HYP mode's vector can answer.
@
@ Registers on the call: r0 sp as handed over, r1 CPSR, r2:r3 the physical
@ count (low, high), [sp] 1 if the counts were read, else 0, [sp + 8] the
@ virtual count, [sp + 16] the physical count behind it, [sp + 24] PMCR,
@ [sp + 28] PMCCNTR.

	.arm
	.section .text.entry, "ax"
	.global	_start
_start:
#ifdef KERNEL_HVC
	.global	kernel_hvc
kernel_hvc:
	.inst	0xe1400070		@ hvc #0
#endif
	mov	r0, sp			@ the stack pointer as handed over
	mrs	r1, cpsr		@ and the mode, before anything changes them
	mov	r2, #0
	mov	r3, #0
	mov	r6, #0
	mov	r7, #0
	mov	r8, #0
	mov	r9, #0
	mov	r10, #0
	mov	r11, #0
	mrc	p15, 0, ip, c0, c0, 0	@ MIDR
	and	ip, ip, #0x000f0000
	cmp	ip, #0x000f0000		@ CPUID scheme: the feature registers exist
	mov	ip, #0
	bne	1f
	mrc	p15, 0, ip, c0, c1, 1	@ ID_PFR1
	tst	ip, #0x000f0000		@ generic timer
	mov	ip, #0
	beq	1f
	mrrc	p15, 0, r2, r3, c14	@ CNTPCT
	mrrc	p15, 1, r6, r7, c14	@ CNTVCT
	mrrc	p15, 0, r8, r9, c14	@ CNTPCT again
	mrc	p15, 0, r10, c9, c12, 0	@ PMCR
	mrc	p15, 0, r11, c9, c13, 0	@ PMCCNTR
	mov	ip, #1			@ ip: whether the counts were read
1:	mov	r4, ip
	push	{r4-r11}	@ 32 bytes: the stack stays 8-byte aligned
	bl	verifier_main
2:	b	2b

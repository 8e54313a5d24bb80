/*
 * Entry shim for emulator boot tests.
 *
 * The emulator starts every core here (the harness points each core's
 * program counter at the shim), in Secure SVC with the MMU and caches off
 * and r0 to r3 as the emulator set them; on the BCM2837 boards the AArch64
 * entry stub (entry_a64.S) starts them here in non-secure HYP instead.
 * Each core:
 *   1. installs the shim's exception vectors, so that a fault prints which
 *      exception hit at which address and ends the emulator instead of
 *      hanging;
 *   2. switches on alignment checking (SCTLR.A, and HSCTLR.A in HYP): with
 *      the MMU off a real board faults on an unaligned access, the emulator
 *      does so only with this bit;
 *   3. core 0: optionally routes GPIO 14 and 15 to the PL011 (ALT0) or to
 *      the mini UART (ALT5, with the AUX block and the mini UART's
 *      receiver and transmitter on), as a firmware configuration does;
 *   4. optionally enters the image the way the board's firmware does, with
 *      its registers (r0 = 0, r1 = 0xC42, r2 = 0x100): on a core with the
 *      Virtualization Extensions as its stub does, the SMP bit (ACTLR),
 *      the secure instruction cache on, NSACR, SCR, CNTVOFF = 0 and the
 *      virtual timer enabled, then non-secure HYP mode (with VPIDR and
 *      VMPIDR wrong, see shim_enter_hyp); otherwise (the
 *      ARM1176) in SVC with the MMU and both caches off. A core started in
 *      HYP (by the AArch64 stub, which did the firmware's part) stays
 *      there;
 *   5. in HYP mode, sets what the firmware leaves alone to the worst value
 *      the architecture allows at reset (hyp_setup): the non-secure SCTLR
 *      with the MMU on, CP15BEN clear and ITD, SED, WXN, UWXN, EE and TE
 *      set (ARMv8 leaves them UNKNOWN), HCR = 0, every trap
 *      of HSTR and HCPTR (the FPU, Advanced SIMD, trace, CPACR), CNTHCTL =
 *      0 (the physical counter and timer closed to PL1), every trap of
 *      the performance monitors and debug registers in HDCR (HPMN kept),
 *      the virtual timer's compare value already due, HSCTLR with the
 *      instruction cache off and the data cache off, or on where
 *      SHIM_HSCTLR_C asks; where SHIM_POISON_HVBAR asks, HVBAR pointing
 *      at no memory and HSCTLR's EE and TE set, so that an exception taken
 *      to HYP before the loader has put its own vectors in place (and
 *      made them little-endian ARM) goes nowhere;
 *   6. jumps to the image with r0 to r3 as it received them (or as the
 *      firmware sets them). Where the
 *      other cores enter the image too, core 0 jumps only once they all
 *      have: cores released together reach the image together, and the
 *      host's thread scheduling does not decide which comes first.
 *
 * The code is position-independent; the harness loads the binary where the
 * loader under test keeps clear of it and patches the parameter words
 * behind the first instruction. r8 to r11 hold the entry r0 to r3 from the
 * first instruction to the jump.
 *
 * ARMv6 baseline; ARMv7-only instructions sit at the end of the file and
 * run only on cores that the ID registers show to have them.
 */
	.syntax unified
	.arm

SHIM_MAGIC		= 0x4d48534b	@ "KSHM", little-endian
SHIM_FIRMWARE_ENTRY	= 1 << 0
SHIM_HOLD_SECONDARIES	= 1 << 1
SHIM_PINS_ALT0		= 1 << 2
SHIM_PINS_ALT5		= 1 << 3
SHIM_HSCTLR_C		= 1 << 4	@ HYP entry with HSCTLR.C set
SHIM_POISON_HVBAR	= 1 << 5	@ HYP entry with HVBAR at no memory, and
					@ HSCTLR.EE and TE set
HVBAR_POISON		= 0xffffffe0
HSCTLR_EE		= 1 << 25
HSCTLR_TE		= 1 << 30
HDCR_TRAPS		= 0xfe0		@ TPMCR, TPM, HPME, TDE, TDA, TDOSA, TDRA
SHIM_FAULT_EXIT		= 70		@ emulator exit status after a fault
SHIM_ARRIVAL_POLLS	= 0x4000000	@ core 0's bound on waiting for the others

SCTLR_A		= 1 << 1
SCTLR_C		= 1 << 2
SCTLR_I		= 1 << 12
SCTLR_V		= 1 << 13	@ high vectors: would bypass VBAR
SCTLR_CP15BEN	= 1 << 5
@ The MMU on, IT and SETEND disabled, WXN, UWXN, EE and TE: the non-secure
@ SCTLR's fields a core that does not reset into PL1 leaves UNKNOWN (ARMv8),
@ or whatever ran there before left, each at its worst.
SCTLR_UNKNOWN_SET = (1 << 0) | (1 << 7) | (1 << 8) | (1 << 19) | (1 << 20) | (1 << 25) | (1 << 30)
SCR_NS		= 1 << 0
SCR_FW		= 1 << 4
SCR_AW		= 1 << 5
SCR_HCE		= 1 << 8
MODE_MASK	= 0x1f
MODE_HYP	= 0x1a
NSACR_CP10_CP11	= 3 << 10
ACTLR_SMP	= 1 << 6	@ Cortex-A7
HCPTR_TRAP_ALL	= 0x8010bfff	@ RES1 bits, TCP10/11, TASE, TTA, TCPAC
HSTR_TRAP_ALL	= 0xbfef	@ T0-T3, T5-T13, T15
FIRMWARE_R1	= 0xc42		@ the machine type the firmware passes
FIRMWARE_R2	= 0x100		@ where it puts its boot tags
ID_PFR1_VIRT	= 0xf << 12
MODE_MON	= 0x16
PSR_HYP_AIF	= 0x1da		@ HYP mode, asynchronous aborts, IRQ, FIQ masked
MIDR_CORTEX_A72	= 0x410fd083

/* Word-aligned texts, so that ADR reaches each with one instruction. */
	.macro	text label, string
	.balign	4
\label:	.asciz	"\string"
	.endm

	.section .text.entry, "ax"
	.global _start
_start:
	b	shim_entry
	.word	SHIM_MAGIC
	/* Parameter words, patched by the harness in its copy of the binary. */
shim_target:
	.word	0			@ address at which the image is entered
shim_flags:
	.word	0			@ SHIM_FIRMWARE_ENTRY, SHIM_HOLD_SECONDARIES
shim_dying:
	.word	0			@ set by the first fault report
shim_secondaries:
	.word	0			@ cores beside core 0 that enter the image
shim_arrived:
	.word	0, 0, 0, 0		@ per core: set once it jumps to the image

shim_entry:
	cpsid	if
	mov	r8, r0
	mov	r9, r1
	mov	r10, r2
	mov	r11, r3
	mrs	r0, cpsr
	and	r0, r0, #MODE_MASK
	cmp	r0, #MODE_HYP
	beq	shim_in_hyp

	/* Vectors for the current (secure) state and for Monitor mode. */
	adr	r0, shim_vectors
	mcr	p15, 0, r0, c12, c0, 0		@ VBAR
	mcr	p15, 0, r0, c12, c0, 1		@ MVBAR

	mrc	p15, 0, r0, c1, c0, 0		@ SCTLR
	orr	r0, r0, #SCTLR_A
	bic	r0, r0, #SCTLR_V
	mcr	p15, 0, r0, c1, c0, 0
	mcr	p15, 0, r0, c7, c5, 4		@ flush prefetch (CP15 form, also ARMv6)

shim_common:
	ldr	r5, shim_flags
	bl	core_number
	cmp	r0, #0
	bne	.Lsecondary_core
	bl	route_uart_pins
	b	.Lentry_mode
.Lsecondary_core:
	tst	r5, #SHIM_HOLD_SECONDARIES
	bne	shim_hold			@ only multi-core (ARMv7) parts get here

.Lentry_mode:
	mrs	r0, cpsr
	and	r0, r0, #MODE_MASK
	cmp	r0, #MODE_HYP
	beq	shim_enter_image		@ started in HYP: stays there
	tst	r5, #SHIM_FIRMWARE_ENTRY
	beq	shim_enter_image
	bl	firmware_registers
	mrc	p15, 0, r0, c0, c1, 1		@ ID_PFR1
	tst	r0, #ID_PFR1_VIRT
	bne	shim_enter_hyp
	/* No HYP mode on this core (the ARM1176): SVC, caches as at reset. */

shim_enter_image:
	bl	arrive
	ldr	lr, shim_target
	mov	r0, r8
	mov	r1, r9
	mov	r2, r10
	mov	r3, r11
	bx	lr

/* r8 to r10 := the registers the firmware's stub hands over. */
firmware_registers:
	mov	r8, #0
	mov	r9, #(FIRMWARE_R1 & ~0xff)	@ no ARMv6 immediate: two parts
	orr	r9, r9, #(FIRMWARE_R1 & 0xff)
	mov	r10, #FIRMWARE_R2
	bx	lr

/*
 * Marks this core's arrival at the image. Core 0 first waits (bounded)
 * until every other core that enters has arrived, then another 1/16 s of
 * the generic timer, which the others, already on their way, spend in the
 * image: a host that deschedules an emulated core right after its mark
 * must not let core 0 overtake it. Clobbers r0-r3, r6, r12 and the flags.
 */
arrive:
	mov	r6, lr
	bl	core_number
	adr	r1, shim_arrived
	cmp	r0, #0
	movne	r2, #1
	strne	r2, [r1, r0, lsl #2]
	bxne	r6
	ldr	r2, shim_secondaries
	cmp	r2, #0
	bxeq	r6				@ nobody else enters
	ldr	r12, =SHIM_ARRIVAL_POLLS
.Larrive_all:
	ldr	r2, shim_secondaries
.Larrive_core:
	cmp	r2, #0
	beq	.Lsettle			@ all there
	ldr	r3, [r1, r2, lsl #2]
	cmp	r3, #0
	subne	r2, r2, #1
	bne	.Larrive_core
	subs	r12, r12, #1
	bne	.Larrive_all
	bx	r6				@ given up: enter anyway
.Lsettle:
	/* Only multi-core parts get here: ARMv7 with the generic timer. */
	mrc	p15, 0, r12, c14, c0, 0		@ CNTFRQ
	mov	r12, r12, lsr #4
	mrrc	p15, 0, r1, r2, c14		@ CNTPCT, low word in r1
.Lsettle_wait:
	mrrc	p15, 0, r0, r2, c14
	sub	r0, r0, r1
	cmp	r0, r12
	blo	.Lsettle_wait
	bx	r6

/*
 * Routes GPIO 14 and 15 as SHIM_PINS_ALT0 or SHIM_PINS_ALT5 in r5 ask, the
 * mini UART with the AUX block and its receiver and transmitter enabled.
 * Clobbers r0-r3, r7 and the flags.
 */
GPIO_GPFSEL1	= 0x200004
GPFSEL1_UART	= 077 << 12		@ GPIO 14 and 15
GPIO14_ALT0	= 4 << 12
GPIO15_ALT0	= 4 << 15
GPIO14_ALT5	= 2 << 12
GPIO15_ALT5	= 2 << 15
AUX_ENABLES	= 0x215004
AUX_MU_CNTL	= 0x215060

route_uart_pins:
	tst	r5, #(SHIM_PINS_ALT0 | SHIM_PINS_ALT5)
	bxeq	lr
	mov	r7, lr
	bl	board_base
	ldr	r2, =GPIO_GPFSEL1
	ldr	r1, [r0, r2]
	bic	r1, r1, #GPFSEL1_UART
	tst	r5, #SHIM_PINS_ALT0
	orrne	r1, r1, #GPIO14_ALT0
	orrne	r1, r1, #GPIO15_ALT0
	orreq	r1, r1, #GPIO14_ALT5
	orreq	r1, r1, #GPIO15_ALT5
	str	r1, [r0, r2]
	bxne	r7
	ldr	r2, =AUX_ENABLES
	ldr	r1, [r0, r2]
	orr	r1, r1, #1
	str	r1, [r0, r2]
	ldr	r2, =AUX_MU_CNTL
	mov	r1, #3
	str	r1, [r0, r2]
	bx	r7

/*
 * Exceptions taken to SVC, UND, ABT, IRQ, FIQ or Monitor mode. Each handler
 * collects what describes the exception and goes to fault_report:
 *   r4 what happened, r5 the address of the instruction concerned,
 *   r6/r7 and r9/r10 optional label and value pairs (label 0: none).
 */
	.balign	32
shim_vectors:
	b	pl1_reset
	b	pl1_undefined
	b	pl1_supervisor_call
	b	pl1_prefetch_abort
	b	pl1_data_abort
	b	pl1_unused
	b	pl1_irq
	b	pl1_fiq

pl1_reset:
	adr	r4, .Ltext_reset
	mov	r5, lr
	b	.Lpl1_no_details
pl1_undefined:
	adr	r4, .Ltext_undefined
	sub	r5, lr, #4
	b	.Lpl1_no_details
pl1_supervisor_call:
	adr	r4, .Ltext_svc
	sub	r5, lr, #4
	b	.Lpl1_no_details
pl1_prefetch_abort:
	adr	r4, .Ltext_prefetch_abort
	sub	r5, lr, #4
	adr	r6, .Ltext_ifar
	mrc	p15, 0, r7, c6, c0, 2		@ IFAR
	adr	r9, .Ltext_ifsr
	mrc	p15, 0, r10, c5, c0, 1		@ IFSR
	b	fault_report
pl1_data_abort:
	adr	r4, .Ltext_data_abort
	sub	r5, lr, #8
	adr	r6, .Ltext_dfar
	mrc	p15, 0, r7, c6, c0, 0		@ DFAR
	adr	r9, .Ltext_dfsr
	mrc	p15, 0, r10, c5, c0, 0		@ DFSR
	b	fault_report
pl1_unused:
	adr	r4, .Ltext_unused
	mov	r5, lr
	b	.Lpl1_no_details
pl1_irq:
	adr	r4, .Ltext_irq
	sub	r5, lr, #4
	b	.Lpl1_no_details
pl1_fiq:
	adr	r4, .Ltext_fiq
	sub	r5, lr, #4
.Lpl1_no_details:
	mov	r6, #0
	mov	r9, #0

/*
 * Prints "SHIM: <what> at 0x<address>[ (<label><value>[<label><value>])]"
 * and ends the emulator: semihosting exit with SHIM_FAULT_EXIT, or, if that
 * returns or itself traps back here, the watchdog reset.
 */
fault_report:
	adr	r0, shim_dying
	ldr	r1, [r0]
	cmp	r1, #0
	bne	board_reset
	mov	r1, #1
	str	r1, [r0]
	adr	r0, .Ltext_prefix
	bl	uart_puts
	mov	r0, r4
	bl	uart_puts
	adr	r0, .Ltext_at
	bl	uart_puts
	mov	r0, r5
	bl	uart_hex
	cmp	r6, #0
	beq	.Lreport_end
	mov	r0, r6
	bl	uart_puts
	mov	r0, r7
	bl	uart_hex
	cmp	r9, #0
	beq	.Lreport_close
	mov	r0, r9
	bl	uart_puts
	mov	r0, r10
	bl	uart_hex
.Lreport_close:
	adr	r0, .Ltext_close
	bl	uart_puts
.Lreport_end:
	adr	r0, .Ltext_newline
	bl	uart_puts
	mov	r0, #SHIM_FAULT_EXIT
	bl	semihost_exit
	b	board_reset

	text	.Ltext_prefix, "SHIM: "
	text	.Ltext_at, " at 0x"
	text	.Ltext_close, ")"
	text	.Ltext_newline, "\n"
	text	.Ltext_reset, "reset vector"
	text	.Ltext_undefined, "undefined instruction"
	text	.Ltext_svc, "supervisor call"
	text	.Ltext_prefetch_abort, "prefetch abort"
	text	.Ltext_data_abort, "data abort"
	text	.Ltext_unused, "unused vector"
	text	.Ltext_irq, "IRQ"
	text	.Ltext_fiq, "FIQ"
	text	.Ltext_ifar, " (IFAR "
	text	.Ltext_ifsr, " IFSR "
	text	.Ltext_dfar, " (DFAR "
	text	.Ltext_dfsr, " DFSR "
	text	.Ltext_hsr, " (HSR "
	text	.Ltext_hsr_more, " HSR "
	text	.Ltext_hdfar, " (HDFAR "
	text	.Ltext_hifar, " (HIFAR "
	text	.Ltext_hyp_undefined, "hyp undefined instruction"
	text	.Ltext_hyp_call, "hyp call"
	text	.Ltext_hyp_prefetch, "hyp prefetch abort"
	text	.Ltext_hyp_data, "hyp data abort"
	text	.Ltext_hyp_trap, "hyp trap"
	text	.Ltext_hyp_irq, "hyp IRQ"
	text	.Ltext_hyp_fiq, "hyp FIQ"
	text	.Ltext_hyp_unused, "hyp unused vector"
	.balign	4

/* ---- ARMv7 with Virtualization Extensions only from here on. ---- */
	.arch	armv7-a
	.arch_extension	sec
	.arch_extension	virt

/*
 * Firmware-like entry: from Secure SVC through Monitor mode into non-secure
 * HYP. In Monitor mode with SCR.NS set the banked CP15 registers (SCTLR,
 * VBAR) reach their non-secure copies, and HVBAR and HSCTLR are writable.
 */
shim_enter_hyp:
	mrc	p15, 0, r0, c1, c0, 1		@ ACTLR: the SMP bit
	orr	r0, r0, #ACTLR_SMP
	mcr	p15, 0, r0, c1, c0, 1
	mrc	p15, 0, r0, c1, c0, 0		@ secure SCTLR: instruction cache
	orr	r0, r0, #SCTLR_I
	mcr	p15, 0, r0, c1, c0, 0
	mrc	p15, 0, r0, c1, c1, 2		@ NSACR: FPU usable when non-secure
	orr	r0, r0, #NSACR_CP10_CP11
	mcr	p15, 0, r0, c1, c1, 2
	cps	#MODE_MON
	mov	r0, #SCR_NS | SCR_FW | SCR_AW | SCR_HCE
	mcr	p15, 0, r0, c1, c1, 0		@ SCR
	isb
	/*
	 * What the non-secure PL1 modes read as MIDR and MPIDR, wrong: a
	 * Cortex-A72's MIDR and the CPU number's low bit flipped. The A7
	 * resets them to its own MIDR and MPIDR, but HYP mode is the place
	 * of whatever ran there before, and the loader cannot tell.
	 */
	ldr	r0, =MIDR_CORTEX_A72
	mcr	p15, 4, r0, c0, c0, 0		@ VPIDR
	mrc	p15, 0, r0, c0, c0, 5		@ MPIDR
	eor	r0, r0, #1
	mcr	p15, 4, r0, c0, c0, 5		@ VMPIDR

	bl	hyp_setup
	bl	arrive
	mov	r0, #PSR_HYP_AIF
	msr	spsr_cxsf, r0
	ldr	lr, shim_target
	mov	r0, r8
	mov	r1, r9
	mov	r2, r10
	mov	r3, r11
	movs	pc, lr				@ exception return into HYP

/*
 * A core started in HYP mode (by the AArch64 entry stub): vectors and
 * alignment checking for HYP and for the non-secure PL1 modes, HYP as hard
 * as at reset; then on as every core.
 */
shim_in_hyp:
	ldr	r5, shim_flags
	bl	hyp_setup
	b	shim_common

/*
 * In Monitor mode with SCR.NS set, or in HYP mode, with the flags in r5:
 * the shim's vectors for the non-secure PL1 modes (VBAR) and for HYP
 * (HVBAR), alignment checking in both (SCTLR, HSCTLR); and the firmware's
 * CNTVOFF = 0 and virtual timer enabled, with everything else of HYP mode
 * the worst the architecture allows at reset (see the head of this file).
 * Clobbers r0, r1 and the flags.
 */
hyp_setup:
	adr	r0, shim_vectors
	mcr	p15, 0, r0, c12, c0, 0		@ non-secure VBAR
	mrc	p15, 0, r0, c1, c0, 0		@ non-secure SCTLR
	orr	r0, r0, #SCTLR_A
	bic	r0, r0, #SCTLR_V
	ldr	r1, =SCTLR_UNKNOWN_SET
	orr	r0, r0, r1
	bic	r0, r0, #SCTLR_CP15BEN
	mcr	p15, 0, r0, c1, c0, 0

	adr	r0, shim_hyp_vectors
	mcr	p15, 4, r0, c12, c0, 0		@ HVBAR
	mrc	p15, 4, r0, c1, c0, 0		@ HSCTLR
	orr	r0, r0, #SCTLR_A
	bic	r0, r0, #SCTLR_C
	bic	r0, r0, #SCTLR_I
	tst	r5, #SHIM_HSCTLR_C
	orrne	r0, r0, #SCTLR_C
	mcr	p15, 4, r0, c1, c0, 0
	mov	r0, #0
	mcr	p15, 4, r0, c1, c1, 0		@ HCR
	mcr	p15, 4, r0, c14, c1, 0		@ CNTHCTL
	mov	r1, #0
	mcrr	p15, 4, r0, r1, c14		@ CNTVOFF
	mcrr	p15, 3, r0, r1, c14		@ CNTV_CVAL: due at once
	mov	r0, #1
	mcr	p15, 0, r0, c14, c3, 1		@ CNTV_CTL: enabled, unmasked
	ldr	r0, =HSTR_TRAP_ALL
	mcr	p15, 4, r0, c1, c1, 3		@ HSTR
	ldr	r0, =HCPTR_TRAP_ALL
	mcr	p15, 4, r0, c1, c1, 2		@ HCPTR
	mrc	p15, 4, r0, c1, c1, 1		@ HDCR: HPMN kept, every trap set
	orr	r0, r0, #HDCR_TRAPS
	mcr	p15, 4, r0, c1, c1, 1
	tst	r5, #SHIM_POISON_HVBAR
	beq	1f
	ldr	r0, =HVBAR_POISON
	mcr	p15, 4, r0, c12, c0, 0		@ HVBAR
	mrc	p15, 4, r0, c1, c0, 0		@ HSCTLR
	orr	r0, r0, #HSCTLR_EE
	orr	r0, r0, #HSCTLR_TE
	mcr	p15, 4, r0, c1, c0, 0
1:	isb
	bx	lr

/* Secondary cores that the firmware would keep to itself wait here. */
shim_hold:
	wfe
	b	shim_hold

/*
 * Exceptions taken to HYP mode. ELR_hyp holds the address of the
 * instruction concerned itself; HSR says what happened.
 */
	.balign	32
shim_hyp_vectors:
	b	hyp_unused
	b	hyp_undefined
	b	hyp_call
	b	hyp_prefetch_abort
	b	hyp_data_abort
	b	hyp_trap
	b	hyp_irq
	b	hyp_fiq

hyp_unused:
	adr	r4, .Ltext_hyp_unused
	b	.Lhyp_hsr_only
hyp_undefined:
	adr	r4, .Ltext_hyp_undefined
	b	.Lhyp_hsr_only
hyp_call:
	adr	r4, .Ltext_hyp_call
	b	.Lhyp_hsr_only
hyp_prefetch_abort:
	adr	r4, .Ltext_hyp_prefetch
	adr	r6, .Ltext_hifar
	mrc	p15, 4, r7, c6, c0, 2		@ HIFAR
	b	.Lhyp_with_address
hyp_data_abort:
	adr	r4, .Ltext_hyp_data
	adr	r6, .Ltext_hdfar
	mrc	p15, 4, r7, c6, c0, 0		@ HDFAR
.Lhyp_with_address:
	mrs	r5, elr_hyp
	adr	r9, .Ltext_hsr_more
	mrc	p15, 4, r10, c5, c2, 0		@ HSR
	b	fault_report
hyp_trap:
	adr	r4, .Ltext_hyp_trap
	b	.Lhyp_hsr_only
hyp_irq:
	adr	r4, .Ltext_hyp_irq
	b	.Lhyp_hsr_only
hyp_fiq:
	adr	r4, .Ltext_hyp_fiq
.Lhyp_hsr_only:
	mrs	r5, elr_hyp
	adr	r6, .Ltext_hsr
	mrc	p15, 4, r7, c5, c2, 0		@ HSR
	mov	r9, #0
	b	fault_report

	.ltorg

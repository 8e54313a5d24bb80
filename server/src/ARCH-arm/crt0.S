/*
 * Entry code of the loader.
 *
 * Entered by the firmware (or any boot stage that starts an ARM zImage) at
 * the image's first byte, on one or several CPUs, in a privileged mode with
 * the MMU off and r0-r3 set by that stage. The image may lie anywhere in
 * RAM; the code up to `run` is position-independent and reads its link-time
 * constants from the literal words behind it.
 *
 * Register use: r0-r3 belong to the previous boot stage and are handed to
 * __main untouched; this code uses r4-r10 only.
 *
 * ARMv6 baseline: the ARM1176 runs this as well. CP15 barrier forms are
 * used where a barrier is needed; WFI is executed by secondary CPUs only,
 * which exist only on the multi-core (ARMv7) parts.
 */
#include "arm_bits.h"
#include "asm_macros.h"

	.syntax	unified
	.arm
	.fpu	vfpv2

/*
 * Branches to \target on a secondary CPU: a multi-core part (ARM11 MPCore,
 * Cortex-A) whose CPU number in the cluster is not 0. Single-core parts
 * (the ARM1176) are the boot CPU without asking MPIDR. Clobbers r6, r7 and
 * the flags.
 */
	.macro	branch_if_secondary target
	mrc	p15, 0, r6, c0, c0, 0	@ MIDR
	mov	r7, r6, lsl #(32 - MIDR_PART_SHIFT - MIDR_PART_BITS)
	mov	r7, r7, lsr #(32 - MIDR_PART_BITS) @ r7: primary part number
	mov	r6, #(MIDR_PART_ARM11MPCORE & MIDR_PART_SERIES_MASK)
	orr	r6, r6, #(MIDR_PART_ARM11MPCORE & ~MIDR_PART_SERIES_MASK)
	cmp	r7, r6			@ ARM11 MPCore
	beq	1f
	and	r6, r7, #MIDR_PART_SERIES_MASK
	cmp	r6, #MIDR_PART_SERIES_CORTEX	@ Cortex-A5/A7/A9/A15/A17
	beq	1f
	cmp	r6, #MIDR_PART_SERIES_CORTEX_V8	@ Cortex-A53/A72 and later
	bne	2f
1:	mrc	p15, 0, r6, c0, c0, 5	@ MPIDR
	tst	r6, #MPIDR_CPU_MASK	@ CPU number in the cluster
	bne	\target
2:
	.endm

	.section .text.init, "ax"

/*
 * _start: the image's first byte (no C prototype).
 *
 * Receives r0-r3 from the previous boot stage (kept for __main). Goes on at
 * the linked run, after moving the image there if it lies elsewhere.
 * Clobbers r4-r10 and the flags; where the image is moved, also SCTLR.C
 * and SCTLR.I (cleared by the boot CPU) and the instruction cache.
 */
func	_start
	/* zImage header: eight no-ops, a branch over the three words. */
	.rept	8
	.inst	0xe320f000		@ nop
	.endr
	b	.Lreloc_check
	.word	0x016f2818		@ zImage magic
	.word	_start			@ image start
	.word	_module_data_end	@ image end, set by the image builder

.Lreloc_check:
	ldr	r8, crt_end_bin_lsb	@ r8: linked image end, kept for
					@ do_kelvarine
	adr	r4, run			@ r4: where run lies now
	ldr	r5, .Llink_run		@ r5: where run is linked
	cmp	r4, r5
	beq	run

	/*
	 * Not at the link address. Where the emulator starts every CPU here,
	 * only the boot CPU moves the image: a second CPU copying the same
	 * words could still be writing the loader's data after the boot CPU
	 * has begun to use it. The others wait until the boot CPU reports the
	 * move done, then park at the linked run.
	 */
	branch_if_secondary .Lwait_for_move

	/* Caches off for the copy. */
	mov	r6, #0
	mcr	p15, 0, r6, c7, c5, 0	@ invalidate the whole I-cache
	mrc	p15, 0, r6, c1, c0, 0	@ SCTLR
	bic	r6, r6, #SCTLR_C
	bic	r6, r6, #SCTLR_I
	mcr	p15, 0, r6, c1, c0, 0

	subs	r7, r5, r4		@ r7: d = link - current
	blt	.Lmove_down

	/* Below the link address: copy backwards, highest word first. */
	sub	r9, r8, r7		@ r9: current image end
.Lcopy_back:
	ldr	r10, [r9, #-4]!
	str	r10, [r8, #-4]!
	cmp	r8, r5
	bhi	.Lcopy_back
	ldr	r8, crt_end_bin_lsb	@ r8: linked image end again (the
					@ copy never reaches this word)
	b	.Lenter_linked

.Lmove_down:
	/*
	 * Above the link address: the copy loop must not run from memory it
	 * overwrites, so its words (.Lfwd_loop up to .Lfwd_loop_end) go to the
	 * linked _start (below the destination) and the copy runs from there,
	 * lowest word first.
	 */
	ldr	r6, .Llink_start	@ r6: where the loop goes
	adr	r9, .Lfwd_loop		@ r9: its first word here
	adr	r7, .Lfwd_loop_end	@ r7: the end of its words here
.Lplace_loop:
	ldr	r10, [r9], #4
	str	r10, [r6], #4
	cmp	r9, r7
	blo	.Lplace_loop
	mov	r9, r5			@ r9: linked run, the jump target
	mov	r6, #0
	mcr	p15, 0, r6, c7, c10, 4	@ drain the write buffer (DSB)
	mcr	p15, 0, r6, c7, c5, 4	@ flush the prefetch buffer (ISB)
	ldr	r6, .Llink_start
	bx	r6

	/*
	 * The forward copy, run from the linked _start: position-independent
	 * up to .Lfwd_loop_end. Receives r4 source, r5 destination, r8 the
	 * destination's end, r9 where to go once done. Clobbers r4, r5, r10
	 * and the flags.
	 */
.Lfwd_loop:
	ldr	r10, [r4], #4
	str	r10, [r5], #4
	cmp	r5, r8
	blo	.Lfwd_loop
	bx	r9
.Lfwd_loop_end:

.Lenter_linked:
	mov	r6, #0
	mcr	p15, 0, r6, c7, c10, 4	@ DSB
	mcr	p15, 0, r6, c7, c5, 4	@ ISB
	bx	r5

.Lwait_for_move:
	ldr	r9, .Llink_move_done
	ldr	r10, .Lmove_done_magic
.Lpoll_move:
	ldr	r6, [r9]
	cmp	r6, r10
	bne	.Lpoll_move
	mov	r6, #0
	mcr	p15, 0, r6, c7, c5, 0	@ invalidate the whole I-cache
	mcr	p15, 0, r6, c7, c5, 4	@ ISB
	bx	r5

.Llink_run:
	.word	run
.Llink_start:
	.word	_start
	.global	crt_end_bin
	.global	crt_end_bin_lsb
	.type	crt_end_bin, %object
	.type	crt_end_bin_lsb, %object
crt_end_bin:
	.word	0			@ upper half of the image end
crt_end_bin_lsb:
	.word	_module_data_end	@ lower half, set by the image builder
	.size	crt_end_bin_lsb, . - crt_end_bin_lsb
	.size	crt_end_bin, . - crt_end_bin
endfunc	_start

/*
 * Set at the linked address by the boot CPU once the image is in place;
 * cleared again before a reset (image_move.h), so that CPUs entering after
 * a warm reset never take a stale mark for the current move.
 */
	.global	crt0_move_done
	.type	crt0_move_done, %object
crt0_move_done:
	.word	0
	.size	crt0_move_done, . - crt0_move_done

/*
 * run: every CPU gets here, at the link address (no C prototype).
 *
 * Receives r0-r3 from the previous boot stage and, on the boot CPU, r8:
 * the image end. The boot CPU goes on at do_kelvarine; the others stay in
 * this stretch for good (it is reserved for them), with the I-cache on,
 * IRQ and FIQ masked, waiting for ever.
 * Clobbers r6, r7 and the flags; on the others also SCTLR.I and CPSR.
 */
	.global	cpu_bootup_code_start
cpu_bootup_code_start:
func	run
	branch_if_secondary .Lsecondary
	b	do_kelvarine

	/* Secondary CPU: I-cache on, IRQ/FIQ masked, SVC, wait for ever. */
.Lsecondary:
	mrc	p15, 0, r6, c1, c0, 0	@ SCTLR
	orr	r6, r6, #SCTLR_I
	mcr	p15, 0, r6, c1, c0, 0
	mrs	r6, cpsr
	orr	r6, r6, #(PSR_I | PSR_F | PSR_MODE_SVC)
	msr	cpsr_c, r6
.Lpark:
	.inst	0xe320f003		@ wfi
	b	.Lpark
endfunc	run

/*
 * do_kelvarine: the boot CPU's way into C++ (no C prototype).
 *
 * Receives r0-r3 from the previous boot stage and hands them to
 * void __main(unsigned long r0, unsigned long r1, unsigned long r2,
 *             unsigned long r3), which never returns, on the entry stack
 * (crt0_stack_high); receives r8, the image end, and stores it in the
 * linked crt_end_bin_lsb, which a move does not copy (it copies from run
 * on), so that the loader finds the end of its module data there.
 * Releases the CPUs waiting for the move and enables the FPU where
 * CP10/CP11 can be opened.
 * Clobbers r4, r5, sp, the flags, CPACR and FPEXC.
 */
	.global	cpu_bootup_code_end
cpu_bootup_code_end:
func	do_kelvarine
	ldr	r4, .Llink_end_bin_lsb
	str	r8, [r4]

	/* Release CPUs waiting for the move (harmless when none waits). */
	ldr	r4, .Llink_move_done
	ldr	r5, .Lmove_done_magic
	str	r5, [r4]

	/* Full access to CP10/CP11; enable the FPU if the bits stick. */
	mrc	p15, 0, r4, c1, c0, 2	@ CPACR
	orr	r4, r4, #CPACR_CP10_CP11_FULL
	mcr	p15, 0, r4, c1, c0, 2
	mov	r5, #0
	mcr	p15, 0, r5, c7, c5, 4	@ ISB
	mrc	p15, 0, r4, c1, c0, 2
	and	r4, r4, #CPACR_CP10_CP11_FULL
	cmp	r4, #CPACR_CP10_CP11_FULL
	bne	.Lno_fpu
	mov	r4, #FPEXC_EN
	vmsr	fpexc, r4
.Lno_fpu:
	ldr	r4, .Lstack_off
.Lstack_pc:
	add	sp, pc, r4		@ sp := crt0_stack_high
	bl	__main
.Lhalt:
	b	.Lhalt

.Lstack_off:
	.word	crt0_stack_high - (.Lstack_pc + 8)

/*
 * Behind run, so that they are in place for the boot CPU after a move
 * (only run and what follows is moved); the waiting CPUs read them in the
 * image where it was loaded.
 */
.Llink_move_done:
	.word	crt0_move_done
.Llink_end_bin_lsb:
	.word	crt_end_bin_lsb
.Lmove_done_magic:
	.word	0x4d4f5645		@ "EVOM"
endfunc	do_kelvarine

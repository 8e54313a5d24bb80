/*
 * Leaving the loader for another boot image: the boot CPU's jump, and the
 * way out of the parking loop for the CPUs parked in it.
 */
#include "asm_macros.h"
#include "cpu_macros.h"

	.syntax	unified
	.arm
	.text

/*
 * extern "C" [[noreturn]] void arm_enter_image(unsigned long first_byte,
 *                                              unsigned long const regs[4]);
 *
 * Enters first_byte with IRQ and FIQ masked and r0-r3 := regs[0..3], in
 * the current mode, as a boot stage enters an image. The caller has put
 * the vectors and caches as the image is to find them.
 */
func	arm_enter_image
	cpsid	if
	mov	r12, r0
	ldm	r1, {r0-r3}
	bx	r12
endfunc	arm_enter_image

/*
 * cpu_park_release (no C prototype): where the parking loop's branch leads
 * once the boot CPU has pointed it here (parked_cpus.cc), on a Cortex-A
 * core woken from the loop's WFI.
 *
 * Receives r0-r3 as the CPU entered the loader (the parking code keeps
 * them). Puts back the I bit of its mode's control register that the
 * parking code set (parked_cpus_insn_bit: as the boot CPU found its own),
 * marks the CPU's number in the cluster as gone in parked_cpus_released,
 * with the instruction cache and the branch predictor dropped first, and
 * enters parked_cpus_target: nothing of the loader runs on it behind the
 * mark but the jump. Clobbers r4-r7 and the flags.
 */
func	cpu_park_release
	cmp_mode_hyp r5
	ctlr_read r6
	bic	r6, r6, #SCTLR_I
	ldr	r4, .Linsn_bit
	ldr	r4, [r4]
	orr	r6, r6, r4
	ctlr_write r6
	ldr	r4, .Ltarget
	ldr	r4, [r4]
	fetch_afresh r5
	mrc	p15, 0, r5, c0, c0, 5		@ MPIDR
	and	r5, r5, #3			@ the CPU in the cluster
	ldr	r6, .Lreleased
	mov	r7, #1
	strb	r7, [r6, r5]
	.inst	0xf57ff04f			@ dsb sy
	bx	r4

.Ltarget:
	.word	parked_cpus_target
.Linsn_bit:
	.word	parked_cpus_insn_bit
.Lreleased:
	.word	parked_cpus_released
endfunc	cpu_park_release

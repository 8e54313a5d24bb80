/*
 * Entry code of the loader.
 *
 * Entered by the firmware (or any boot stage that starts an ARM zImage) at
 * the image's first byte, on one or several CPUs, in a privileged mode with
 * the MMU off and r0-r3 set by that stage. The image may lie anywhere in
 * RAM; the code up to `run` is position-independent and reads its link-time
 * constants from the literal words behind it.
 *
 * Moving the image: only the boot CPU copies, from `run` to the image's
 * end, to the link address. Every other CPU that enters waits until the
 * parking loop stands at its link address and then parks there. Until
 * then it runs and reads only what the copy cannot overwrite:
 *   - the entry code where it was loaded, when the copy's destination does
 *     not reach that code (the image lies below its link address, above
 *     its linked end, or less than the gap before `run` above it);
 *   - otherwise the few words it needs (.Lblock), which every CPU first
 *     places at the linked _start: the copy never writes below the linked
 *     `run`, and such an image starts above the block's place.
 * The release is the parking loop itself: a waiting CPU jumps to the
 * linked loop only once every word of it is there as in its own copy, so
 * neither stale memory nor the image's own words can release it early,
 * and whatever it finds there is the loop it is meant to run. A CPU that
 * enters only after the copy has overwritten its entry words cannot be
 * caught by any code; boot stages that start several CPUs start them
 * together, and the boot CPU gives them time before it copies over the
 * entry code.
 *
 * Register use: r0-r3 belong to the previous boot stage and are handed to
 * __main untouched; this code uses r4-r10 only.
 *
 * Barriers: the ARMv7 instructions on the Cortex-A cores, the CP15
 * operations on the ARM11 cores (ARMv6 has no others), chosen from MIDR
 * where each is needed. The CP15 forms are undefined on the Cortex-A53 and
 * Cortex-A72 while SCTLR.CP15BEN is clear.
 */
#include "asm_macros.h"
#include "cpu_macros.h"
#include "rpi_socs.h"
#include "vectors_found.h"

	.syntax	unified
	.arm
	.fpu	vfpv2

/*
 * Every line of every data and unified cache up to the point of coherency
 * written back and dropped: in one operation on the ARM1176, by level, set
 * and way on the ARMv7 cores, with a DSB behind each level. With the data
 * cache off, no dirty line an earlier stage left can later be evicted over
 * what the move wrote.
 * Position-independent, no memory; clobbers r4-r10 and the flags.
 */
	.macro	dcache_clean_inv_all
	cmp_cortex r4
	beq	.Ldc_armv7\@
	mov	r4, #0
	mcr	p15, 0, r4, c7, c14, 0		@ clean and invalidate the D-cache
	mcr	p15, 0, r4, c7, c10, 4		@ DSB (CP15 form)
	b	.Ldc_done\@
.Ldc_armv7\@:
	.inst	0xf57ff04f			@ dsb sy
	mov	r6, #0				@ r6: level << 1
.Ldc_level\@:
	mrc	p15, 1, r4, c0, c0, 1		@ CLIDR
	mov	r5, r4, lsr #23
	and	r5, r5, #0xe			@ r5: level of coherency << 1
	cmp	r6, r5
	bhs	.Ldc_levels_done\@
	add	r7, r6, r6, lsr #1		@ the level's cache type at 3 * level
	mov	r4, r4, lsr r7
	and	r4, r4, #7
	cmp	r4, #2				@ 2 data, 3 separate, 4 unified
	blo	.Ldc_next\@
	mcr	p15, 2, r6, c0, c0, 0		@ CSSELR
	.inst	0xf57ff06f			@ isb sy
	mrc	p15, 1, r7, c0, c0, 0		@ CCSIDR
	and	r8, r7, #7
	add	r8, r8, #4			@ r8: log2 of the line size
	mov	r9, r7, lsl #19
	mov	r9, r9, lsr #22			@ r9: ways - 1, counting down
	clz	r10, r9				@ r10: the way's place
	mov	r7, r7, lsl #4
	mov	r7, r7, lsr #17			@ r7: sets - 1
.Ldc_way\@:
	mov	r4, r7				@ r4: the set, counting down
.Ldc_set\@:
	orr	r5, r6, r9, lsl r10
	orr	r5, r5, r4, lsl r8
	mcr	p15, 0, r5, c7, c14, 2		@ DCCISW
	subs	r4, r4, #1
	bhs	.Ldc_set\@
	subs	r9, r9, #1
	bhs	.Ldc_way\@
	/* The level done before the next begins (Cortex-A7 erratum 814220). */
	.inst	0xf57ff04f			@ dsb sy
.Ldc_next\@:
	add	r6, r6, #2
	b	.Ldc_level\@
.Ldc_levels_done\@:
	.inst	0xf57ff04f			@ dsb sy
	.inst	0xf57ff06f			@ isb sy
.Ldc_done\@:
	.endm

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
	beq	.Lmulti_core\@
	and	r6, r7, #MIDR_PART_SERIES_MASK
	cmp	r6, #MIDR_PART_SERIES_CORTEX	@ Cortex-A5/A7/A9/A15/A17
	beq	.Lmulti_core\@
	cmp	r6, #MIDR_PART_SERIES_CORTEX_V8	@ Cortex-A53/A72 and later
	bne	.Lsingle_core\@
.Lmulti_core\@:
	mrc	p15, 0, r6, c0, c0, 5	@ MPIDR
	tst	r6, #MPIDR_CPU_MASK	@ CPU number in the cluster
	bne	\target
.Lsingle_core\@:
	.endm

/*
 * The parking loop of a secondary CPU: its own instruction cache
 * invalidated and on (in the control register of its mode), IRQ and FIQ
 * masked, SVC mode (HYP mode stays, since an MSR cannot leave it), then
 * WFI for good. It reads no memory, and it assembles to the same words
 * wherever it stands: the entry code keeps a copy by which a waiting CPU
 * tells that the loop is in place at its link address. Only multi-core
 * parts get here, never the ARM1176. Clobbers r6, r7.
 */
	.macro	park_code
	mov	r6, #0
	mcr	p15, 0, r6, c7, c5, 0	@ invalidate the whole I-cache
	mrs	r7, cpsr
	and	r6, r7, #PSR_MODE_MASK
	cmp	r6, #PSR_MODE_HYP	@ the flags stay for the mode below
	ctlr_read r6
	orr	r6, r6, #SCTLR_I
	ctlr_write r6
	orr	r7, r7, #(PSR_I | PSR_F)
	bicne	r7, r7, #PSR_MODE_MASK
	orrne	r7, r7, #PSR_MODE_SVC
	msr	cpsr_c, r7
	.inst	0xe320f003		@ wfi
	b	. - 4
	.endm

/*
 * \reg := the end of the first block of RAM this SoC can have, chosen by
 * the part number in MIDR (rpi_socs.h; image_end_rule.h states the rule
 * for C++): the BCM2711's by its part, the Cortex SoCs' by either Cortex
 * series, the BCM2835's for any other part. Clobbers the flags.
 */
	.macro	first_ram_end reg
	mrc	p15, 0, \reg, c0, c0, 0	@ MIDR
	mov	\reg, \reg, lsl #(32 - MIDR_PART_SHIFT - MIDR_PART_BITS)
	mov	\reg, \reg, lsr #(32 - MIDR_PART_BITS) @ primary part number
	sub	\reg, \reg, #MIDR_PART_SERIES_CORTEX_V8
	cmp	\reg, #(RPI_BCM2711_MIDR_PART - MIDR_PART_SERIES_CORTEX_V8)
	moveq	\reg, #RPI_BCM2711_FIRST_RAM_END
	beq	.Lfirst_ram_end_done\@
	/* Both Cortex series, 0xC00 to 0xDFF: below 0x200 from 0xC00. */
	add	\reg, \reg, #(MIDR_PART_SERIES_CORTEX_V8 - MIDR_PART_SERIES_CORTEX)
	cmp	\reg, #(2 * (MIDR_PART_SERIES_CORTEX_V8 - MIDR_PART_SERIES_CORTEX))
	movlo	\reg, #RPI_BCM2836_FIRST_RAM_END
	movhs	\reg, #RPI_BCM2835_FIRST_RAM_END
.Lfirst_ram_end_done\@:
	.endm

/*
 * \reg := the linked image end, from the end word behind this code. The
 * word is taken only where the image it names ends behind the loader's own
 * code and data, and within the first block of RAM both where it lies now
 * and at its link address (the move's source and destination): a lower end
 * would cut the move short of the loader, a higher one make the move read
 * or write past RAM. Any other value moves the loader alone; its module
 * data then counts as empty, which the loader reports. Position-
 * independent; clobbers \t1, \t2 and the flags.
 */
	.macro	image_end reg, t1, t2
	ldr	\reg, crt_end_bin_lsb
	ldr	\t1, .Llink_module_data
	cmp	\reg, \t1
	blo	.Limage_end_refused\@	@ inside the loader
	ldr	\t1, .Llink_run
	sub	\t1, \reg, \t1		@ t1: bytes from run to the end
	adrl	\t2, run
	adds	\t1, \t1, \t2		@ t1: the end where the image lies now
	bcs	.Limage_end_refused\@
	first_ram_end \t2
	cmp	\reg, \t2
	cmpls	\t1, \t2
	bls	.Limage_end_done\@
.Limage_end_refused\@:
	ldr	\reg, .Llink_module_data
.Limage_end_done\@:
	.endm

/* Loop passes the boot CPU waits before it copies over the entry code. */
#define ENTRY_GRACE 0x10000
/* Room for the block before run (checked below). */
#define BLOCK_GAP 0x100

	.section .text.init, "ax"

/*
 * _start: the image's first byte (no C prototype).
 *
 * Receives r0-r3 from the previous boot stage (kept for __main). Goes on at
 * the linked run, after moving the image there if it lies elsewhere.
 * Clobbers r4-r10 and the flags; where the image is moved, also the C and
 * I bits of the current mode's control register (cleared by the boot CPU,
 * which also cleans and drops its data caches and sets crt0_image_moved),
 * the instruction cache, the branch predictor and, where the block is
 * placed, the words at the linked _start.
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
	image_end r8, r6, r7	@ r8: linked image end, kept for
					@ do_kelvarine
	adrl	r4, run			@ r4: where run lies now
	ldr	r5, .Llink_run		@ r5: where run is linked
	cmp	r4, r5
	beq	run

	/*
	 * The boot CPU: caches off for the copy, in the control register of
	 * the mode it runs in, and the data cache clean (which takes every
	 * register of this code, read again behind it).
	 */
	branch_if_secondary .Lplace
	cmp_mode_hyp r7
	ctlr_read r6
	bic	r6, r6, #SCTLR_C
	bic	r6, r6, #SCTLR_I
	ctlr_write r6
	isb_any	r6
	dcache_clean_inv_all
	image_end r8, r6, r7
	adrl	r4, run
	ldr	r5, .Llink_run

	/* The block where it is, or placed at the linked _start. */
.Lplace:
	adrl	r10, .Lblock		@ r10: the block to run
	adrl	r6, .Lentry_code_end
	cmp	r6, r5
	bls	.Lblock_ready		@ the copy ends below this code
	adr	r6, _start
	cmp	r6, r8
	bhs	.Lblock_ready		@ ... or starts above it
	ldr	r6, .Llink_start
	adrl	r7, .Lblock_end
.Lplace_block:
	ldr	r9, [r10], #4
	str	r9, [r6], #4
	cmp	r10, r7
	blo	.Lplace_block
	ldr	r10, .Llink_start
.Lblock_ready:
	branch_if_secondary .Lsecondary

	/*
	 * The boot CPU: the instruction cache invalidated, which also drops
	 * any stale lines of a block just placed.
	 */
	fetch_afresh r6

	/* The move marked in the copy's source, which the copy takes along. */
	ldr	r6, .Llink_moved
	sub	r6, r6, r5
	mov	r7, #1
	str	r7, [r4, r6]
	cmp	r4, r5
	bhi	.Lmove_down

	/*
	 * Below the link address: copy backwards, highest word first, the
	 * words above the last whole 16 bytes one by one, then 16 bytes at a
	 * time. Whole words from run: the last one may reach up to three bytes
	 * past the image end. This code and the block lie below the
	 * destination, so the end word is read again behind the copy.
	 */
	sub	r6, r8, r5
	add	r6, r6, #3
	bic	r6, r6, #3		@ r6: bytes to copy
	add	r10, r5, r6		@ r10: destination, from the top down
	sub	r7, r5, r4		@ r7: link - current
	sub	r9, r10, r7		@ r9: source, from the top down
	ands	r8, r6, #15		@ r8: bytes above the bursts
	beq	.Lcopy_back_bursts
.Lcopy_back_word:
	ldr	r4, [r9, #-4]!
	str	r4, [r10, #-4]!
	subs	r8, r8, #4
	bne	.Lcopy_back_word
.Lcopy_back_bursts:
	cmp	r10, r5
	bls	.Lcopy_back_done
.Lcopy_back_burst:
	ldmdb	r9!, {r4, r6, r7, r8}
	stmdb	r10!, {r4, r6, r7, r8}
	cmp	r10, r5
	bhi	.Lcopy_back_burst
.Lcopy_back_done:
	image_end r8, r6, r7
	mov	r4, r5
	b	.Lenter

	/*
	 * Above the link address: the forward copy runs in the block. Where
	 * the block was placed, the copy overwrites this code, which the other
	 * CPUs that entered with this one may still run: they get time first.
	 */
.Lmove_down:
	ldr	r6, .Llink_start
	cmp	r10, r6
	bne	.Lcopy_in_block
	mov	r6, #ENTRY_GRACE
.Lgrace:
	subs	r6, r6, #1
	bne	.Lgrace
.Lcopy_in_block:
	add	r10, r10, #(.Lcopy_forward - .Lblock)
	bx	r10

	/* The other CPUs wait in the block, fetched anew where it was placed. */
.Lsecondary:
	add	r4, r10, #(.Lwait - .Lblock)
	b	.Lenter

	/*
	 * The block: position-independent, and reads nothing outside itself
	 * but the image to copy and the linked parking loop.
	 */
	.balign	4
.Lblock:
	/*
	 * A secondary CPU waits until the parking loop stands at its link
	 * address, word for word as .Lpark_template has it, then parks there.
	 * The forward copy, the boot CPU's alone, follows.
	 */
.Lwait:
	ldr	r4, .Llink_park		@ r4: the linked parking loop
	adr	r5, .Lpark_template	@ r5: what it must hold
.Lwait_again:
	mov	r6, #0
.Lwait_word:
	ldr	r7, [r4, r6]
	ldr	r9, [r5, r6]
	cmp	r7, r9
	bne	.Lwait_again
	add	r6, r6, #4
	cmp	r6, #(.Lpark_template_end - .Lpark_template)
	blo	.Lwait_word
	b	.Lenter

	/*
	 * Forward copy, lowest word first: 16 bytes at a time, then the words
	 * left one by one. Whole words: the last one may reach up to three
	 * bytes past the image end. Receives r4 source (the current run), r5
	 * destination (the linked run) and r8 the destination's end; goes on
	 * at the linked run with r8 as it was (rebuilt from where the copy
	 * ended, as every register is needed for the copy).
	 */
.Lcopy_forward:
	mov	r9, r5			@ r9: destination
	sub	r6, r8, r5		@ r6: bytes to copy
	subs	r6, r6, #16
	blo	.Lcopy_forward_words
.Lcopy_forward_burst:
	ldm	r4!, {r5, r7, r8, r10}
	stm	r9!, {r5, r7, r8, r10}
	subs	r6, r6, #16
	bhs	.Lcopy_forward_burst
.Lcopy_forward_words:
	adds	r6, r6, #16		@ r6: bytes left, 0 to 15
	beq	.Lcopy_forward_done
.Lcopy_forward_word:
	ldr	r7, [r4], #4
	str	r7, [r9], #4
	subs	r6, r6, #4
	bhi	.Lcopy_forward_word
.Lcopy_forward_done:
	add	r8, r9, r6		@ r6: 0, or -3 to -1 past the end
	ldr	r4, .Lblock_link_run
	b	.Lenter

	/* Goes on at r4 with the instructions fetched anew. */
.Lenter:
	fetch_afresh r6
	bx	r4

.Llink_park:
	.word	.Lpark
.Lblock_link_run:
	.word	run
.Lpark_template:
	park_code
.Lpark_template_end:
.Lblock_end:

.Llink_run:
	.word	run
.Llink_start:
	.word	_start
.Llink_moved:
	.word	crt0_image_moved
.Llink_module_data:
	.word	_module_data_start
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
.Lentry_code_end:
	/*
	 * A gap of at least the block's size before run: an image that the
	 * copy's destination reaches from below lies more than this above its
	 * link address, so the block's place at the linked _start lies below
	 * it.
	 */
	.if	.Lblock_end - .Lblock > BLOCK_GAP
	.error	"the block does not fit into BLOCK_GAP"
	.endif
	.space	BLOCK_GAP
endfunc	_start

/*
 * run: every CPU gets here, at the link address (no C prototype).
 *
 * Receives r0-r3 from the previous boot stage and, on the boot CPU, r8:
 * the image end. The boot CPU goes on at do_kelvarine; the others stay in
 * this stretch for good (it is reserved for them, up to
 * cpu_bootup_code_end, which the linker script sets behind the HYP report
 * of hyp_report.S in .text.cpu_boot); CPUs released after a move enter it
 * at .Lpark.
 * Clobbers r6, r7 and the flags; on the others also the I bit of the
 * control register of their mode, their instruction cache and CPSR.
 */
	.global	cpu_bootup_code_start
cpu_bootup_code_start:
func	run
	branch_if_secondary .Lpark
	b	do_kelvarine
.Lpark:
	park_code
	/* Behind the loop's last word, its branch back to the WFI. */
	.global	cpu_park_loop_end
cpu_park_loop_end:
endfunc	run

/*
 * do_kelvarine: the boot CPU's way into C++ (no C prototype).
 *
 * Receives r0-r3 from the previous boot stage and hands them to
 * void __main(unsigned long r0, unsigned long r1, unsigned long r2,
 *             unsigned long r3), which never returns, on the entry stack
 * (crt0_stack_high). Receives r8, the image end as the entry code took
 * it, and stores it in crt_module_data_end, where the loader finds the end
 * of its module data: in the data behind run, since other CPUs may still run
 * the entry code below run where it was loaded, and the linked end word
 * can lie in it. Puts the loader's exception vectors in place
 * (install_vectors). Enables the FPU where CP10/CP11 can be opened.
 * Clobbers r4-r7, sp, lr, the flags, CPACR, FPEXC, VBAR, SCTLR.V and, in
 * HYP, HVBAR and the FPU's traps of HCPTR (CP10, CP11, Advanced SIMD:
 * cleared).
 */
	.text
func	do_kelvarine
	ldr	r4, .Llink_module_data_end
	str	r8, [r4]
	bl	install_vectors

	/*
	 * Full access to CP10/CP11; enable the FPU if the bits stick. In HYP
	 * mode, first the traps of CP10/CP11 and Advanced SIMD to HYP mode
	 * off (HCPTR): the firmware leaves them as the core reset them, and
	 * set they would trap the FPEXC write to HYP vectors nobody has
	 * installed, or a HYP kernel's first SIMD instruction.
	 */
	cmp_mode_hyp r4
	mrceq	p15, 4, r4, c1, c1, 2	@ HCPTR
	biceq	r4, r4, #HCPTR_FPU_TRAPS
	mcreq	p15, 4, r4, c1, c1, 2
	mrc	p15, 0, r4, c1, c0, 2	@ CPACR
	orr	r4, r4, #CPACR_CP10_CP11_FULL
	mcr	p15, 0, r4, c1, c0, 2
	isb_any	r5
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
.Llink_module_data_end:
	.word	crt_module_data_end
endfunc	do_kelvarine

/*
 * HYP's exceptions taken in little-endian ARM state, as every HYP vector
 * of the loader's is written: HSCTLR.EE and HSCTLR.TE cleared (UNKNOWN at
 * reset, and the firmware does not set them). In HYP only; clobbers \tmp.
 */
	.macro	hyp_exceptions_le_arm tmp
	mrc	p15, 4, \tmp, c1, c0, 0	@ HSCTLR
	bic	\tmp, \tmp, #SCTLR_EE
	bic	\tmp, \tmp, #SCTLR_TE
	mcr	p15, 4, \tmp, c1, c0, 0
	.endm

/*
 * install_vectors (no C prototype): from here on the loader runs at its
 * link address, and every exception reaches its vectors
 * (exception_vectors.S), before any C++ code runs. Keeps the vector bases
 * found in exception_vectors_found first (VBAR and SCTLR.V; HVBAR in HYP),
 * so that the ones put back before the kernel are the firmware's; then
 * VBAR (with SCTLR.V clear) and in HYP HVBAR point at the loader's tables,
 * HYP's exceptions taken in little-endian ARM state before.
 * Clobbers r4-r7 and the flags; in HYP also HSCTLR.EE and HSCTLR.TE.
 */
func	install_vectors
	ldr	r4, .Lvectors_found
	mrc	p15, 0, r5, c12, c0, 0		@ VBAR
	str	r5, [r4, #VECTORS_FOUND_VBAR]
	mrc	p15, 0, r6, c1, c0, 0		@ SCTLR
	and	r5, r6, #SCTLR_V
	str	r5, [r4, #VECTORS_FOUND_SCTLR_V]
	ldr	r5, .Lvectors
	mcr	p15, 0, r5, c12, c0, 0
	bic	r6, r6, #SCTLR_V
	mcr	p15, 0, r6, c1, c0, 0
	cmp_mode_hyp r5
	bne	.Lvectors_set
	mrc	p15, 4, r5, c12, c0, 0		@ HVBAR
	str	r5, [r4, #VECTORS_FOUND_HVBAR]
	mov	r5, #1
	str	r5, [r4, #VECTORS_FOUND_HVBAR_TAKEN]
	hyp_exceptions_le_arm r5
	ldr	r5, .Lvectors_hyp
	mcr	p15, 4, r5, c12, c0, 0
.Lvectors_set:
	isb_any	r7
	bx	lr

.Lvectors_found:
	.word	exception_vectors_found
.Lvectors:
	.word	exception_vectors
.Lvectors_hyp:
	.word	exception_vectors_hyp
endfunc	install_vectors

	.data
	.balign	4
	.global	crt_module_data_end
	.type	crt_module_data_end, %object
crt_module_data_end:
	.word	0			@ set by do_kelvarine
	.size	crt_module_data_end, . - crt_module_data_end

/*
 * Set where the image is moved (in the copy's source, so that the copy
 * brings it along): the caches ran off for the move (loader_caches.h).
 */
	.global	crt0_image_moved
	.type	crt0_image_moved, %object
crt0_image_moved:
	.word	0
	.size	crt0_image_moved, . - crt0_image_moved

/*
 * The HYP report: the vector table HVBAR points at once the loader has
 * left HYP mode for a kernel in SVC mode (hyp_report.h). Any exception
 * taken to HYP from then on (an HVC, a trap, an exception in HYP itself)
 * prints one line on the console's UART,
 *
 *     CPU exception taken to HYP: KIND, HSR 0x........, ELR 0x........
 *
 * waits (bounded) until it has left the transmitter, and resets the board.
 * The loader leaves HSCTLR with the MMU off (__main), and HYP's exceptions
 * in little-endian ARM state (crt0.S), which this code needs.
 *
 * It lies in the stretch reserved for the parked CPUs (.text.cpu_boot,
 * behind the parking loop, up to cpu_bootup_code_end): the kernel is told
 * to leave it alone, and it reads nothing outside it but the registers its
 * wires name. No stack; the one word it writes is its own flag. The
 * kernel's registers are lost, the board is reset behind them.
 */
#include "arm_bits.h"
#include "asm_macros.h"
#include "report_wire.h"

	.arch	armv7-a
	.arch_extension virt
	.syntax	unified
	.arm
	.section .text.cpu_boot, "ax"

/*
 * hyp_report_vectors (no C prototype): eight entries, each going on at
 * .Lreport with r4 its vector offset. Entered in HYP; never returns.
 */
	.balign	32
func	hyp_report_vectors
	.irp	n, 0, 1, 2, 3, 4, 5, 6, 7
	b	.Lentry_\n
	.endr
endfunc	hyp_report_vectors
	.irp	n, 0, 1, 2, 3, 4, 5, 6, 7
.Lentry_\n:
	mov	r4, #(\n * 4)
	b	.Lreport
	.endr

/*
 * Receives r4, the vector offset. Register use: r5 the wires, r6 HSR, r7
 * ELR_hyp; r0-r3, r8-r12 and lr for the routines below. An exception
 * inside the report (a UART that faults) goes straight to the reset.
 */
.Lreport:
	adrl	r5, hyp_report_wires
	adrl	r0, .Lreporting
	ldr	r1, [r0]
	cmp	r1, #0
	bne	.Lreset
	mov	r1, #1
	str	r1, [r0]
	mrc	p15, 4, r6, c5, c2, 0		@ HSR
	mrs	r7, elr_hyp
	adrl	r0, .Ltext_head
	bl	.Lputs
	bl	.Lkind
	bl	.Lputs
	adrl	r0, .Ltext_hsr
	bl	.Lputs
	mov	r0, r6
	bl	.Lhex
	adrl	r0, .Ltext_elr
	bl	.Lputs
	mov	r0, r7
	bl	.Lhex
	adrl	r0, .Ltext_end
	bl	.Lputs

	/* All sent, then the watchdog. */
	ldr	r0, [r5, #UART_WIRE_IDLE_MASK]
	ldr	r1, [r5, #UART_WIRE_IDLE]
	bl	.Lwait_status
.Lreset:
	add	r5, r5, #UART_WIRE_SIZE
	ldr	r0, [r5, #RESET_WIRE_WDOG]
	ldr	r1, [r5, #RESET_WIRE_WDOG_VALUE]
	str	r1, [r0]
	ldr	r0, [r5, #RESET_WIRE_RSTC]
	ldr	r1, [r0]
	ldr	r2, [r5, #RESET_WIRE_RSTC_CLEAR]
	bic	r1, r1, r2
	ldr	r2, [r5, #RESET_WIRE_RSTC_SET]
	orr	r1, r1, r2
	str	r1, [r0]
1:	b	1b

/*
 * r0 := the text of the exception's kind: by the vector for the reset
 * entry and the interrupts, by HSR's class for the others. Clobbers r1,
 * r2 and the flags.
 */
.Lkind:
	adrl	r0, .Ltext_reset
	cmp	r4, #VECTOR_RESET
	bxeq	lr
	adrl	r0, .Ltext_irq
	cmp	r4, #VECTOR_IRQ
	bxeq	lr
	adrl	r0, .Ltext_fiq
	cmp	r4, #VECTOR_FIQ
	bxeq	lr
	mov	r1, r6, lsr #HSR_EC_SHIFT
	adrl	r2, .Lclasses
.Lkind_next:
	ldrb	r0, [r2], #2
	cmp	r0, #0xff			@ the end: a trap of another class
	cmpne	r0, r1
	bne	.Lkind_next
	ldrb	r0, [r2, #-1]			@ the text's offset from .Ltexts
	adrl	r1, .Ltexts
	add	r0, r1, r0
	bx	lr

/*
 * Sends the NUL-terminated text at r0, a CR before each LF. Clobbers r0-r3,
 * r8, r9, r11, r12 and the flags; returns by r10.
 */
.Lputs:
	mov	r10, lr
	mov	r8, r0
.Lputs_next:
	ldrb	r9, [r8], #1
	cmp	r9, #0
	bxeq	r10
	cmp	r9, #'\n'
	moveq	r0, #'\r'
	bleq	.Lputc
	mov	r0, r9
	bl	.Lputc
	b	.Lputs_next

/* "0x" and the eight hex digits of r0. Clobbers r0-r3, r8, r9, r11, r12
 * and the flags; returns by r10. */
.Lhex:
	mov	r10, lr
	mov	r8, r0
	mov	r0, #'0'
	bl	.Lputc
	mov	r0, #'x'
	bl	.Lputc
	mov	r9, #8
.Lhex_digit:
	mov	r0, r8, lsr #28
	cmp	r0, #10
	addlo	r0, r0, #'0'
	addhs	r0, r0, #('a' - 10)
	bl	.Lputc
	mov	r8, r8, lsl #4
	subs	r9, r9, #1
	bne	.Lhex_digit
	bx	r10

/* Sends r0 once the UART has room (or the wait's bound is spent); nothing
 * without a UART. Clobbers r0-r3, r12 and the flags; returns by r11. */
.Lputc:
	mov	r11, lr
	mov	r3, r0
	ldr	r0, [r5, #UART_WIRE_ROOM_MASK]
	ldr	r1, [r5, #UART_WIRE_ROOM]
	bl	.Lwait_status
	ldr	r0, [r5, #UART_WIRE_DATA]
	cmp	r0, #0
	strne	r3, [r0]
	bx	r11

/* Polls the UART's status until (status & r0) == r1, at most
 * UART_WIRE_POLLS times; at once without a UART. Clobbers r2, r12 and the
 * flags. */
.Lwait_status:
	ldr	r2, [r5, #UART_WIRE_DATA]
	cmp	r2, #0
	bxeq	lr
	ldr	r12, =UART_WIRE_POLLS
.Lwait_again:
	ldr	r2, [r5, #UART_WIRE_STATUS]
	ldr	r2, [r2]
	and	r2, r2, r0
	cmp	r2, r1
	bxeq	lr
	subs	r12, r12, #1
	bne	.Lwait_again
	bx	lr

	.ltorg

/* The kinds by HSR's exception class: class, text offset from .Ltexts. */
.Lclasses:
	.byte	HSR_EC_UNKNOWN, .Lt_undef - .Ltexts
	.byte	HSR_EC_SVC, .Lt_svc - .Ltexts
	.byte	HSR_EC_HVC, .Lt_hvc - .Ltexts
	.byte	HSR_EC_PABT_LOWER, .Lt_pabt - .Ltexts
	.byte	HSR_EC_PABT_HYP, .Lt_pabt - .Ltexts
	.byte	HSR_EC_DABT_LOWER, .Lt_dabt - .Ltexts
	.byte	HSR_EC_DABT_HYP, .Lt_dabt - .Ltexts
	.byte	0xff, .Lt_trap - .Ltexts

.Ltexts:
.Lt_undef:	.asciz	"undefined instruction"
.Lt_svc:	.asciz	"supervisor call"
.Lt_hvc:	.asciz	"hypervisor call"
.Lt_pabt:	.asciz	"prefetch abort"
.Lt_dabt:	.asciz	"data abort"
.Lt_trap:	.asciz	"hyp trap"
.Ltext_reset:	.asciz	"reset vector"
.Ltext_irq:	.asciz	"IRQ"
.Ltext_fiq:	.asciz	"FIQ"
.Ltext_head:	.asciz	"\nCPU exception taken to HYP: "
.Ltext_hsr:	.asciz	", HSR "
.Ltext_elr:	.asciz	", ELR "
.Ltext_end:	.asciz	"\n"

/*
 * The wires of the console's UART and the board's reset (report_wire.h),
 * written by Hyp_report::install before HVBAR points here.
 */
	.balign	4
	.global	hyp_report_wires
	.type	hyp_report_wires, %object
hyp_report_wires:
	.space	UART_WIRE_SIZE + RESET_WIRE_SIZE
	.size	hyp_report_wires, . - hyp_report_wires
.Lreporting:
	.word	0			@ set once the report has begun

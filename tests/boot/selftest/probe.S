/*
 * Test program for the boot harness itself: reports the state in which each
 * core arrived, then obeys one key.
 *
 * Every core stores a record of its entry state in core_table (fixed offset
 * 0x40, so the harness can read it from emulated memory), secondary cores
 * then wait for good. Core 0 waits for the others (on a multi-core part,
 * until all four arrived or a bound passed), prints every record that
 * arrived as
 *   "probe: core=N cpsr=... sctlr=... hsctlr=... r0=... r1=... r2=... r3=..."
 * then "probe: table at 0x..." and "probe: press a key", and acts on the
 * key:
 *   'a' unaligned word load       'u' undefined instruction
 *   'b' breakpoint instruction    'e' semihosting exit with status 3
 *   'c' the clocks the firmware reports: "probe: clocks core=... uart=..."
 *       (Hz; ffffffff where it gave no answer), then the watchdog reset
 *   any other: "probe: key XX" and the watchdog reset.
 * Before a fault it prints the address of the faulting instruction (and of
 * the unaligned data) so the test can match the shim's report; a fault that
 * does not happen prints "probe: no fault" and resets.
 *
 * Position-independent: the harness loads it at any address.
 */
	.syntax unified
	.arm

CORE_RECORD_WORDS	= 8
CORE_ARRIVED		= 0xac000000	@ ORed with the core number
MAX_CORES		= 4
MODE_MASK		= 0x1f
MODE_HYP		= 0x1a
SECONDARY_WAIT_LOOPS	= 0x1000000	@ bound for cores held elsewhere
MBOX_OFFSET_HI		= 0xb800	@ the ARM's mailboxes at the base
MBOX_OFFSET_LO		= 0x0080	@ + 0xb880, added in two encodable steps
MBOX0_READ		= 0x00
MBOX0_STATUS		= 0x18
MBOX1_WRITE		= 0x20
MBOX1_STATUS		= 0x38
MBOX_EMPTY		= 1 << 30
MBOX_FULL		= 1 << 31
MBOX_PROPERTY		= 8		@ the property channel
MBOX_POLLS		= 0x100000	@ bound on each wait for the firmware
TAG_GET_CLOCK_RATE	= 0x00030002
CLOCK_UART		= 2
CLOCK_CORE		= 4

	.section .text.entry, "ax"
	.global _start
_start:
	b	probe_entry

	.org	0x40
	/* per core: arrived mark, CPSR, SCTLR, HSCTLR (HYP only), r0-r3 */
core_table:
	.space	MAX_CORES * CORE_RECORD_WORDS * 4

probe_entry:
	mov	r8, r0
	mov	r9, r1
	mov	r10, r2
	mov	r11, r3
	bl	core_number
	mov	r4, r0
	adr	r5, core_table
	add	r5, r5, r4, lsl #5		@ 32-byte records
	orr	r0, r4, #CORE_ARRIVED
	mrs	r1, cpsr
	mrc	p15, 0, r2, c1, c0, 0		@ SCTLR
	mov	r3, #0
	and	r12, r1, #MODE_MASK
	cmp	r12, #MODE_HYP
	mrceq	p15, 4, r3, c1, c0, 0		@ HSCTLR, accessible in HYP only
	stmia	r5, {r0-r3, r8-r11}
	cmp	r4, #0
	beq	.Lprimary
.Lsecondary_wait:
	.inst	0xe320f003			@ WFI (secondaries are ARMv7)
	b	.Lsecondary_wait

.Lprimary:
	/* Wait until every core has arrived, or long enough on a multi-core
	   part whose secondaries do not come. */
	bl	multi_core_part
	cmp	r0, #0
	beq	.Lprint_records
	ldr	r6, =SECONDARY_WAIT_LOOPS
.Lwait_secondaries:
	subs	r6, r6, #1
	beq	.Lprint_records
	adr	r5, core_table
	mov	r7, #1
.Lcheck_arrived:
	add	r5, r5, #CORE_RECORD_WORDS * 4
	ldr	r0, [r5]
	orr	r1, r7, #CORE_ARRIVED
	cmp	r0, r1
	bne	.Lwait_secondaries
	add	r7, r7, #1
	cmp	r7, #MAX_CORES
	blo	.Lcheck_arrived

.Lprint_records:

	mov	r4, #0				@ core whose record is printed
.Lprint_record:
	adr	r5, core_table
	add	r5, r5, r4, lsl #5
	ldr	r0, [r5]
	orr	r1, r4, #CORE_ARRIVED
	cmp	r0, r1
	bne	.Lnext_record
	adr	r0, .Ltext_core
	bl	uart_puts
	mov	r0, r4
	add	r0, r0, #'0'
	bl	uart_putc
	adr	r6, .Lfield_names		@ " cpsr=", " sctlr=", ..., one per word
	mov	r7, #1				@ word index in the record
.Lprint_field:
	mov	r0, r6
	bl	uart_puts
	ldr	r0, [r5, r7, lsl #2]
	bl	uart_hex
.Lskip_name:					@ advance r6 past the printed name
	ldrb	r0, [r6], #1
	cmp	r0, #0
	bne	.Lskip_name
	add	r7, r7, #1
	cmp	r7, #CORE_RECORD_WORDS
	blo	.Lprint_field
	adr	r0, .Ltext_newline
	bl	uart_puts
.Lnext_record:
	add	r4, r4, #1
	cmp	r4, #MAX_CORES
	blo	.Lprint_record

	adr	r0, .Ltext_table
	bl	uart_puts
	adr	r0, core_table
	bl	uart_hex
	adr	r0, .Ltext_newline
	bl	uart_puts
	adr	r0, .Ltext_press
	bl	uart_puts
	bl	uart_getc
	mov	r4, r0
	cmp	r4, #'a'
	beq	.Lunaligned
	cmp	r4, #'u'
	beq	.Lundefined
	cmp	r4, #'b'
	beq	.Lbreakpoint
	cmp	r4, #'e'
	beq	.Lexit
	cmp	r4, #'c'
	beq	.Lclocks
	adr	r0, .Ltext_key
	bl	uart_puts
	mov	r0, r4
	bl	uart_hex
	adr	r0, .Ltext_newline
	bl	uart_puts
	b	board_reset

.Lunaligned:
	adr	r0, .Ltext_unaligned
	bl	uart_puts
	adr	r0, .Lunaligned_load
	bl	uart_hex
	adr	r0, .Ltext_from
	bl	uart_puts
	adr	r5, .Ldata
	add	r5, r5, #1
	mov	r0, r5
	bl	uart_hex
	adr	r0, .Ltext_newline
	bl	uart_puts
.Lunaligned_load:
	ldr	r0, [r5]
	b	.Lno_fault

.Lundefined:
	adr	r0, .Ltext_undefined
	bl	uart_puts
	adr	r0, .Lundefined_insn
	bl	uart_hex
	adr	r0, .Ltext_newline
	bl	uart_puts
.Lundefined_insn:
	.inst	0xe7f000f0			@ permanently undefined
	b	.Lno_fault

.Lbreakpoint:
	adr	r0, .Ltext_breakpoint
	bl	uart_puts
	adr	r0, .Lbreakpoint_insn
	bl	uart_hex
	adr	r0, .Ltext_newline
	bl	uart_puts
.Lbreakpoint_insn:
	bkpt	#0
	b	.Lno_fault

.Lexit:
	mov	r0, #3
	bl	semihost_exit
	b	.Lno_fault

	/* One property message asks for both clocks; the caches are off, so
	   the firmware sees the message and the probe its answer. */
.Lclocks:
	bl	board_base
	add	r5, r0, #MBOX_OFFSET_HI
	add	r5, r5, #MBOX_OFFSET_LO
	adr	r6, .Lclock_message
	ldr	r7, =MBOX_POLLS
.Lclocks_room:
	ldr	r0, [r5, #MBOX1_STATUS]
	tst	r0, #MBOX_FULL
	beq	.Lclocks_send
	subs	r7, r7, #1
	bne	.Lclocks_room
	b	.Lclocks_print
.Lclocks_send:
	orr	r8, r6, #MBOX_PROPERTY
	str	r8, [r5, #MBOX1_WRITE]
	ldr	r7, =MBOX_POLLS
.Lclocks_answer:
	subs	r7, r7, #1
	beq	.Lclocks_print
	ldr	r0, [r5, #MBOX0_STATUS]
	tst	r0, #MBOX_EMPTY
	bne	.Lclocks_answer
	ldr	r0, [r5, #MBOX0_READ]
	cmp	r0, r8
	bne	.Lclocks_answer
	ldr	r0, [r6, #4]
	cmp	r0, #0x80000000			@ the request succeeded
	bne	.Lclocks_print
	ldr	r0, [r6, #6 * 4]
	str	r0, [r6, #13 * 4]
	ldr	r0, [r6, #11 * 4]
	str	r0, [r6, #14 * 4]
.Lclocks_print:
	adr	r0, .Ltext_clocks_core
	bl	uart_puts
	ldr	r0, [r6, #13 * 4]
	bl	uart_hex
	adr	r0, .Ltext_clocks_uart
	bl	uart_puts
	ldr	r0, [r6, #14 * 4]
	bl	uart_hex
	adr	r0, .Ltext_newline
	bl	uart_puts
	b	board_reset
.Lno_fault:
	adr	r0, .Ltext_no_fault
	bl	uart_puts
	b	board_reset

	.macro	text label, string
	.balign	4
\label:	.asciz	"\string"
	.endm

	.balign	4
.Ldata:
	.word	0x11223344, 0x55667788
	.balign	16				@ as the mailbox wants it
.Lclock_message:
	.word	13 * 4, 0			@ size, request
	.word	TAG_GET_CLOCK_RATE, 8, 0, CLOCK_CORE, 0
	.word	TAG_GET_CLOCK_RATE, 8, 0, CLOCK_UART, 0
	.word	0				@ end tag
	.word	0xffffffff, 0xffffffff		@ the rates printed
	text	.Ltext_core, "probe: core="
	.balign	4
.Lfield_names:
	.asciz	" cpsr="
	.asciz	" sctlr="
	.asciz	" hsctlr="
	.asciz	" r0="
	.asciz	" r1="
	.asciz	" r2="
	.asciz	" r3="
	text	.Ltext_newline, "\n"
	text	.Ltext_table, "probe: table at 0x"
	text	.Ltext_press, "probe: press a key\n"
	text	.Ltext_key, "probe: key "
	text	.Ltext_unaligned, "probe: unaligned load at 0x"
	text	.Ltext_from, " from 0x"
	text	.Ltext_undefined, "probe: undefined instruction at 0x"
	text	.Ltext_breakpoint, "probe: breakpoint at 0x"
	text	.Ltext_no_fault, "probe: no fault\n"
	text	.Ltext_clocks_core, "probe: clocks core="
	text	.Ltext_clocks_uart, " uart="
	.balign	4
	.ltorg

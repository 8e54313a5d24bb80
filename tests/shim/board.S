/*
 * Board access for the entry shim and the harness's test programs: the
 * PL011 console, the watchdog reset and the semihosting exit.
 *
 * Every routine is position-independent and needs no stack (the one word it
 * writes is semihost_exit's parameter block). Each clobbers only r0 to r3,
 * r12 and the flags, so callers keep their
 * state in r4 to r11 (the shim keeps the entry registers there). A routine
 * that calls board_base parks its return address in r2 or r3 meanwhile.
 *
 * ARMv6 baseline: no MOVW, UBFX or ARMv7 barriers, so one binary runs on the
 * ARM1176 boards and on the Cortex-A7.
 */
	.syntax unified
	.arm
	.text

PL011_OFFSET_HI	= 0x200000	@ PL011 at peripheral base + 0x201000,
PL011_OFFSET_LO	= 0x001000	@ added in two encodable steps
PL011_DR	= 0x00
PL011_FR	= 0x18
PL011_FR_RXFE	= 1 << 4
PL011_FR_TXFF	= 1 << 5
PM_RSTC_OFFSET	= 0x10001c
PM_WDOG_OFFSET	= 0x100024
PM_PASSWORD	= 0x5a000000
PM_RSTC_FULLRST	= 0x20
PM_RSTC_WRCFG	= 0x30		@ bits 4-5: what happens when the watchdog expires

SEMIHOST_EXIT_EXTENDED	= 0x20
SEMIHOST_APP_EXIT	= 0x20026	@ ADP_Stopped_ApplicationExit
SEMIHOST_SVC		= 0x123456

/*
 * unsigned board_base(void): the SoC's peripheral base, told from MIDR the
 * way the loader does it: top part digit 0xC (Cortex-A7, BCM2836) or 0xD
 * with last digit 3 (Cortex-A53, BCM2837) give 0x3F000000, other 0xD parts
 * 0xFE000000, everything else (ARM1176, BCM2835) 0x20000000.
 * Clobbers r0, r1.
 */
	.global board_base
board_base:
	mrc	p15, 0, r1, c0, c0, 0		@ MIDR
	and	r0, r1, #0xf000			@ top digit of the part number
	cmp	r0, #0xc000
	beq	.Lbase_bcm2836
	cmp	r0, #0xd000
	movne	r0, #0x20000000
	bxne	lr
	and	r1, r1, #0xf0			@ last digit of the part number
	cmp	r1, #0x30
	movne	r0, #0xfe000000
	bxne	lr
.Lbase_bcm2836:
	mov	r0, #0x3f000000
	bx	lr

/*
 * int multi_core_part(void): 1 for the parts that may come as several cores
 * (ARM11 MPCore, Cortex-A), 0 for the others (ARM1176). Clobbers r0, r1.
 */
	.global multi_core_part
multi_core_part:
	mrc	p15, 0, r0, c0, c0, 0		@ MIDR
	mov	r0, r0, lsr #4
	mov	r1, #0xff
	orr	r1, r1, #0xf00
	and	r0, r0, r1			@ primary part number
	sub	r1, r0, #0xb00
	cmp	r1, #0x002			@ ARM11 MPCore, 0xB02
	beq	.Lmulti_core
	and	r0, r0, #0xf00
	cmp	r0, #0xc00
	cmpne	r0, #0xd00
.Lmulti_core:
	moveq	r0, #1
	movne	r0, #0
	bx	lr

/*
 * unsigned core_number(void): MPIDR's processor number on the multi-core
 * parts, 0 on the others, which have no MPIDR to speak of.
 * Clobbers r0-r2.
 */
	.global core_number
core_number:
	mov	r2, lr
	bl	multi_core_part
	cmp	r0, #0
	mrcne	p15, 0, r0, c0, c0, 5		@ MPIDR
	andne	r0, r0, #0xf
	bx	r2

/* void uart_putc(int c): blocking write of one byte. Clobbers r0-r2, r12. */
	.global uart_putc
uart_putc:
	mov	r12, r0
	mov	r2, lr
	bl	board_base
	mov	lr, r2
	add	r0, r0, #PL011_OFFSET_HI
	add	r0, r0, #PL011_OFFSET_LO
.Lputc_wait:
	ldr	r1, [r0, #PL011_FR]
	tst	r1, #PL011_FR_TXFF
	bne	.Lputc_wait
	str	r12, [r0, #PL011_DR]
	bx	lr

/*
 * void uart_puts(char const *s): writes the text, with a carriage return
 * before each line feed. Clobbers r0-r3, r12.
 */
	.global uart_puts
uart_puts:
	mov	r3, lr
	mov	r12, r0
	bl	board_base
	mov	lr, r3
	add	r2, r0, #PL011_OFFSET_HI
	add	r2, r2, #PL011_OFFSET_LO
.Lputs_next:
	ldrb	r0, [r12], #1
	cmp	r0, #0
	bxeq	lr
	cmp	r0, #'\n'
	bne	.Lputs_char
	mov	r1, #'\r'
.Lputs_cr_wait:
	ldr	r3, [r2, #PL011_FR]
	tst	r3, #PL011_FR_TXFF
	bne	.Lputs_cr_wait
	str	r1, [r2, #PL011_DR]
.Lputs_char:
	ldr	r3, [r2, #PL011_FR]
	tst	r3, #PL011_FR_TXFF
	bne	.Lputs_char
	str	r0, [r2, #PL011_DR]
	b	.Lputs_next

/* void uart_hex(unsigned v): eight lowercase hex digits. Clobbers r0-r3, r12. */
	.global uart_hex
uart_hex:
	mov	r3, lr
	mov	r12, r0
	bl	board_base
	add	r2, r0, #PL011_OFFSET_HI
	add	r2, r2, #PL011_OFFSET_LO
	mov	r1, #28				@ shift of the digit to print
.Lhex_digit:
	ldr	r0, [r2, #PL011_FR]
	tst	r0, #PL011_FR_TXFF
	bne	.Lhex_digit
	mov	r0, r12, lsr r1
	and	r0, r0, #0xf
	cmp	r0, #10
	addlo	r0, r0, #'0'
	addhs	r0, r0, #'a' - 10
	str	r0, [r2, #PL011_DR]
	subs	r1, r1, #4
	bpl	.Lhex_digit
	bx	r3

/* int uart_getc(void): waits for one byte from the console. Clobbers r0-r2. */
	.global uart_getc
uart_getc:
	mov	r2, lr
	bl	board_base
	mov	lr, r2
	add	r1, r0, #PL011_OFFSET_HI
	add	r1, r1, #PL011_OFFSET_LO
.Lgetc_wait:
	ldr	r0, [r1, #PL011_FR]
	tst	r0, #PL011_FR_RXFE
	bne	.Lgetc_wait
	ldr	r0, [r1, #PL011_DR]
	and	r0, r0, #0xff
	bx	lr

/*
 * void board_reset(void): full reset through the watchdog, as the loader
 * does it; under -no-reboot the emulator ends at once. Does not return.
 */
	.global board_reset
board_reset:
	bl	board_base
	ldr	r1, =PM_PASSWORD | 8		@ watchdog time-out of 8 ticks
	ldr	r2, =PM_WDOG_OFFSET
	str	r1, [r0, r2]
	ldr	r2, =PM_RSTC_OFFSET
	ldr	r1, [r0, r2]
	bic	r1, r1, #PM_RSTC_WRCFG
	orr	r1, r1, #PM_RSTC_FULLRST
	orr	r1, r1, #PM_PASSWORD
	str	r1, [r0, r2]
.Lreset_wait:
	b	.Lreset_wait

/*
 * void semihost_exit(int code): ends the emulator with this exit status
 * (needs -semihosting). Without semihosting the call is an ordinary
 * supervisor call, so callers must be ready for a return or an exception.
 * The parameter block is built on the code's own words below, which lie
 * in RAM. Clobbers r0-r2.
 */
	.global semihost_exit
semihost_exit:
	adr	r1, .Lexit_block
	str	r0, [r1, #4]
	mov	r0, #SEMIHOST_EXIT_EXTENDED
	svc	#SEMIHOST_SVC
	bx	lr
	.balign	4
.Lexit_block:
	.word	SEMIHOST_APP_EXIT
	.word	0

	.ltorg

@ Entry of the position-independent test kernel: PC-relative code only, as
@ the loader applies no relocation records. Checks what the loader handed
@ over (pic_check) on the loader's stack and ends the emulator through
@ semihosting with the check's result as exit status: 0 when all passed,
@ else the bits of the failed checks (check.cc).

	.syntax	unified
	.arm

SEMIHOST_SVC		= 0x123456
SEMIHOST_EXIT_EXTENDED	= 0x20
SEMIHOST_APP_EXIT	= 0x20026
PAGES_BEFORE_TEXT	= 0x2000	@ kernel_pic.ld

	.section .text.entry, "ax"
	.global	_start
_start:
	adr	r0, _start
	sub	r0, r0, #PAGES_BEFORE_TEXT	@ r0: where the KIP page runs
	bl	pic_check
	sub	sp, sp, #8			@ the exit block: reason, status
	str	r0, [sp, #4]
	ldr	r0, =SEMIHOST_APP_EXIT
	str	r0, [sp]
	mov	r1, sp
	mov	r0, #SEMIHOST_EXIT_EXTENDED
	svc	#SEMIHOST_SVC
.Lspin:
	b	.Lspin
	.ltorg

	@ Nothing but the terminating DT_NULL entry: the loader only needs a
	@ PT_DYNAMIC segment to move the image.
	.section .pic_dynamic, "aw"
	.word	0, 0

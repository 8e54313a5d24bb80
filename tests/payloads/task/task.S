@ A stand-in for sigma0 or the roottask. It is never run by the tests (the
@ verifier kernel stops the machine before any user program would start);
@ what matters is its shape: a text segment with the segment table behind
@ the entry, and a data segment whose zeroed tail (.bss) is larger than its
@ file data, so a loader that skips the clearing or copies too much shows.
@
@ TASK_NAME   text that identifies the program in its data
@ TASK_FILL   byte the data segment is filled with behind that text
@ TASK_DYNAMIC  also emit a dynamic section (see task.ld): the image counts
@             as relocatable.

#include "image_table.h"

	.arm
	.section .text.entry, "ax"
	.global _start
_start:
	b	park

	@ Self-relative segment table, read by the verifier kernel.
	.word	IMAGE_TABLE_MAGIC
	.word	2
	.word	__text_start - .
	.word	__text_end - .
	.word	__text_end - .
	.word	__data_start - .
	.word	__data_file_end - .
	.word	__data_end - .

	@ Should anything ever start it, stay quiet and harmless.
park:
	mcr	p15, 0, r0, c7, c0, 4	@ wait for interrupt, ARMv6 form
	b	park

	.section .rodata.task, "a"
	.asciz	TASK_NAME " text"
	.balign	4

	.section .data.task, "aw"
	.global	task_data
task_data:
	.ascii	TASK_NAME " data segment\0"
	.balign	16
	.fill	0x5f0, 1, TASK_FILL
	.word	0x600dda7a

	.section .bss.task, "aw", %nobits
	.balign	8
	.global	task_zero
task_zero:
	.space	0x2a00

#ifdef TASK_DYNAMIC
	@ A dynamic section with nothing but its terminating DT_NULL entry: the
	@ loader only needs to see a PT_DYNAMIC segment to relocate the image,
	@ and the image needs no relocation records (the table above is
	@ position independent).
	.section .task_dynamic, "aw"
	.word	0, 0
#endif

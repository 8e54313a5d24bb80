@ A minimal 32-bit ARM ELF program, good enough to stand for the kernel,
@ sigma0 and roottask modules of an image.
	.text
	.global _start
_start:
	b	_start
	.ascii "payload"

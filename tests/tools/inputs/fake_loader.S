@ A stand-in for the linked loader: the entry header, the stored image end
@ and an Image_info object where the real loader has them, initialised data
@ behind a gap, and zero-initialised data. It never runs; the image builder
@ only reads its segments and symbols.

	.section .text.head, "ax"
	.global _start
_start:
	.rept 8
	.word 0xe320f000		@ nop
	.endr
	b	run			@ 0x20
	.word 0x016f2818		@ 0x24 zImage magic
	.word _start			@ 0x28 image start
	.word 0				@ 0x2c image end, set by the image builder
	.word run
	.word _start
	.global crt_end_bin, crt_end_bin_lsb
crt_end_bin:
	.word 0
crt_end_bin_lsb:
	.word 0
run:
	b	run

	.data
	.global data_marker
data_marker:
	.ascii "fake loader data"
	.global image_info
image_info:
	.space 96
	.word 0x5a5aa5a5

	.bss
	.space 0x1800

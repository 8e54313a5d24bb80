#pragma once
/*
 * Conventions of the loader's assembly files (.S only; not for C++).
 *
 *   func name     starts a global function: .global, .type %function, and
 *                 the label
 *   endfunc name  closes it with its .size
 *
 * Each routine opens with a banner: its C prototype where C calls it, what
 * it receives, what it clobbers. Instructions that the ARMv6 assembler
 * rejects are written with .inst and their mnemonic in the comment, so
 * that they assemble as code.
 */

	.macro	func name
	.global	\name
	.type	\name, %function
\name:
	.endm

	.macro	endfunc name
	.size	\name, . - \name
	.endm

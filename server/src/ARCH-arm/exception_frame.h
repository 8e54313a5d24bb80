#pragma once
/*
 * Layout of the record in which the exception vectors (exception_vectors.S)
 * leave the CPU state for the report (Exception_frame, exception_report.h,
 * which checks every offset). Plain #defines, shared by .S and C++.
 *
 * Taken to a PL1 mode (VBAR): PC is the exception mode's lr, SPSR its
 * SPSR, SP and LR the interrupted mode's banked registers (as the
 * exception left them: an exception taken to the mode it interrupted has
 * already overwritten that mode's lr); DFSR, DFAR, IFSR, IFAR are read.
 * Taken to HYP (HVBAR): PC is ELR_hyp, SPSR is SPSR_hyp, SP and LR are the
 * interrupted HYP code's; HSR, HDFAR, HIFAR are read.
 */
#define EXC_FRAME_R		0	/* r0 to r12 */
#define EXC_FRAME_SP		52
#define EXC_FRAME_LR		56
#define EXC_FRAME_PC		60
#define EXC_FRAME_SPSR		64
#define EXC_FRAME_CPSR		68	/* the handler's own */
#define EXC_FRAME_VECTOR	72	/* VECTOR_* of arm_bits.h */
#define EXC_FRAME_HYP		76	/* 1: taken to HYP, 0: to PL1 */
#define EXC_FRAME_DFSR		80	/* DFSR, DFAR, IFSR, IFAR */
#define EXC_FRAME_DFAR		84
#define EXC_FRAME_IFSR		88
#define EXC_FRAME_IFAR		92
#define EXC_FRAME_HSR		96	/* HSR, HDFAR, HIFAR */
#define EXC_FRAME_HDFAR		100
#define EXC_FRAME_HIFAR		104
#define EXC_FRAME_SIZE		108

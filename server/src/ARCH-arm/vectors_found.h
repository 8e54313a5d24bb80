#pragma once
/*
 * The vector bases the boot CPU found on entry, which the entry code keeps
 * (crt0.S) before it puts the loader's vectors in place, and which are put
 * back before the kernel is entered (exception_vectors_hw.cc, which checks
 * every offset). Plain #defines, shared by .S and C++.
 */
#define VECTORS_FOUND_VBAR		0	/* VBAR */
#define VECTORS_FOUND_SCTLR_V		4	/* SCTLR & SCTLR_V */
#define VECTORS_FOUND_HVBAR		8	/* HVBAR, entered in HYP */
#define VECTORS_FOUND_HVBAR_TAKEN	12	/* 1: HVBAR was replaced */
#define VECTORS_FOUND_SIZE		16

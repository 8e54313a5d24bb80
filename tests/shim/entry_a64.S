/*
 * AArch64 entry stub for the emulator's BCM2837 and BCM2711 boards
 * (raspi3b, raspi3ap, raspi4b), whose cores start in AArch64 at EL3.
 *
 * The stub does for every core what the board's firmware does for a 32-bit
 * kernel (arm_64bit=0), and no more: the SMP bit (CPUECTLR), the generic
 * timer's frequency (CNTFRQ), EL3's FPU traps off (as NSACR), the lower
 * exception levels AArch32 and non-secure (SCR), the non-secure VBAR = 0,
 * CNTVOFF = 0 and the virtual timer enabled (CNTV_CTL = 1); then the entry
 * shim (shim.S) in AArch32 HYP mode, IRQ, FIQ and asynchronous aborts
 * masked, with the firmware's registers: r0 = 0, r1 = 0xC42 (the machine
 * type), r2 = 0x100 (the address of its boot tags). What the firmware
 * leaves alone gets the worst value the architecture allows at reset:
 * HCR_EL2 = 0, CNTHCTL_EL2 = 0 (the physical counter and timer closed to
 * EL1), CPTR_EL2 trapping the FPU, trace and CPACR, and VPIDR_EL2 and
 * VMPIDR_EL2 (UNKNOWN at reset), which EL1 reads as MIDR and MPIDR, wrong:
 * a MIDR of 0 and the CPU number's low bit flipped. The shim, in AArch32
 * code, installs the trap vectors (HVBAR and VBAR, which are VBAR_EL2 and
 * VBAR_EL1) and alignment checking (HSCTLR.A), sets the rest of HYP mode
 * as hard (HSTR, the virtual timer's compare value), routes the UART pins
 * as a firmware configuration would, holds or releases the other cores
 * and enters the image.
 *
 * Position-independent; the harness loads it behind the shim and patches
 * the parameter word after the magic: the shim's address.
 */
	.text
	.global	_start
_start:
	b	entry
	.word	0x3436414b		// "KA64", little-endian
stub_shim:
	.word	0			// the shim's address

entry:
	mrs	x0, s3_1_c15_c2_1	// CPUECTLR_EL1: the SMP bit
	orr	x0, x0, #(1 << 6)
	msr	s3_1_c15_c2_1, x0
	ldr	x0, =62500000		// the emulator's counter frequency
	msr	cntfrq_el0, x0
	msr	cptr_el3, xzr		// FPU and SIMD not trapped to EL3
	mov	x0, #0x131		// SCR_EL3: NS, HCE, RES1; RW clear: AArch32
	msr	scr_el3, x0
	msr	vbar_el1, xzr
	msr	cntvoff_el2, xzr
	mov	x0, #1			// CNTV_CTL: enabled, unmasked
	msr	cntv_ctl_el0, x0
	msr	hcr_el2, xzr
	msr	cnthctl_el2, xzr	// EL1 physical counter and timer trapped
	msr	vpidr_el2, xzr		// EL1's MIDR: no maker, no part
	mrs	x0, mpidr_el1		// EL1's MPIDR: another CPU number
	eor	x0, x0, #1
	msr	vmpidr_el2, x0
	ldr	x0, =0x801033ff		// CPTR_EL2: TCPAC, TTA, TFP and RES1
	msr	cptr_el2, x0
	mov	x0, #0x1da		// AArch32 HYP, A, I and F masked
	msr	spsr_el3, x0
	ldr	w0, stub_shim
	msr	elr_el3, x0
	mov	x0, #0
	mov	x1, #0xc42
	mov	x2, #0x100
	mov	x3, #0
	eret
	.ltorg

#pragma once
/*
 * The Raspberry Pi SoCs, one row of facts each, for every part that needs
 * them: the entry code's image-end rule (.S) and its C++ twin, the platform
 * (rpi_soc.cc, the early report) and the planner's boards. Plain #defines,
 * shared by the assembly and C++.
 *
 *   SoC      boot CPU (MIDR part)  peripherals from  first RAM block ends
 *   BCM2835  ARM1176               0x20000000        at 512 MiB at most
 *   BCM2836  Cortex-A7             0x3f000000        at the peripherals
 *   BCM2837  Cortex-A53            0x3f000000        at the peripherals
 *   BCM2711  Cortex-A72            0xfe000000        at the first GiB
 *
 * The multi-core SoCs also have an ARM-local block (per-core mailboxes and
 * their interrupts): at 0x40000000 on the BCM2836 and BCM2837, at
 * 0xff800000 on the BCM2711; the BCM2835 has none (0).
 */
#include "arm_bits.h"

#define RPI_BCM2835_MIDR_PART		MIDR_PART_ARM1176
#define RPI_BCM2835_PERIPHERALS		0x20000000
#define RPI_BCM2835_FIRST_RAM_END	0x20000000
#define RPI_BCM2835_ARM_LOCAL		0

#define RPI_BCM2836_MIDR_PART		MIDR_PART_CORTEX_A7
#define RPI_BCM2836_PERIPHERALS		0x3f000000
#define RPI_BCM2836_FIRST_RAM_END	0x3f000000
#define RPI_BCM2836_ARM_LOCAL		0x40000000

#define RPI_BCM2837_MIDR_PART		MIDR_PART_CORTEX_A53
#define RPI_BCM2837_PERIPHERALS		0x3f000000
#define RPI_BCM2837_FIRST_RAM_END	0x3f000000
#define RPI_BCM2837_ARM_LOCAL		0x40000000

#define RPI_BCM2711_MIDR_PART		MIDR_PART_CORTEX_A72
#define RPI_BCM2711_PERIPHERALS		0xfe000000
#define RPI_BCM2711_FIRST_RAM_END	0x40000000
#define RPI_BCM2711_ARM_LOCAL		0xff800000

/* The blocks the loader drives, from the peripheral base, on every SoC. */
#define RPI_PM_OFFSET			0x100000	/* with the watchdog */
#define RPI_GPIO_OFFSET			0x200000
#define RPI_PL011_OFFSET		0x201000
#define RPI_AUX_OFFSET			0x215000	/* AUX_IRQ, AUX_ENABLES */
#define RPI_MINI_UART_OFFSET		(RPI_AUX_OFFSET + 0x40)

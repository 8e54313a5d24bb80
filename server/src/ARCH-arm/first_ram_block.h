#pragma once
/*
 * Where the first block of RAM that each SoC of the boards can have ends,
 * chosen by the boot CPU's part number (MIDR): the BCM2835's ARM1176 has
 * at most 512 MiB from address 0; the BCM2836's Cortex-A7 and the
 * BCM2837's Cortex-A53 have their peripherals from 0x3F000000 on; the
 * BCM2711's Cortex-A72 has the first GiB (its peripherals lie far above).
 * Another Cortex part is taken for the smaller Cortex block, any other
 * part for the ARM1176's.
 *
 * The image end word is taken only where the image, where it was loaded
 * and at its link address, ends at or below this bound and behind the
 * loader's own code and data; any other value moves the loader alone.
 * Plain #defines, shared by the entry code (.S) and C++.
 */
#define FIRST_RAM_END_ARM1176		0x20000000
#define FIRST_RAM_END_CORTEX		0x3f000000
#define FIRST_RAM_END_CORTEX_A72	0x40000000

#pragma once
// The ARM-local block of the multi-core SoCs (BCM2836, BCM2837, BCM2711):
// four mailboxes per core, each of which can raise the core's IRQ line.
// The loader uses them only to wake the CPUs parked in its loop.

#include "types.h"

// Where the block lies for this SoC generation (rpi_soc.h; the addresses
// stand in rpi_socs.h); 0 on the single-core BCM2835.
qz_addr_t rpi_arm_local_base(unsigned rpi_ver);

// Raises the IRQ line of cores 1 to 3 (mailbox 0, its interrupt enabled)
// until released() has every one of them or wait_us have passed, then
// puts mailbox 0 and its enable back as they were.
void rpi_wake_cores(qz_addr_t local_base, qz_addr_t soc_base,
                    unsigned (*released)(), qz_uint32_t wait_us);

#pragma once
// Host builds only: the simulated bus behind Qz::Io_register_block_mmio.
// A simulated device that claims an address answers the access; any other
// address is plain memory. Defined in tests/sim.

#ifdef KELVARINE_HOST
bool mmio_sim_read(unsigned long addr, unsigned width,
                   unsigned long long *value);
bool mmio_sim_write(unsigned long addr, unsigned width,
                    unsigned long long value);
#endif

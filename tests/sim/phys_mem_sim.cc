// The simulated machine holds its "physical" memory at the host addresses
// the tests hand over (the fixed mapping of sim_memory.h, test buffers):
// an address is its pointer.

#include "phys_mem.h"

void *phys_mem(qz_uint64_t addr, unsigned long)
{ return reinterpret_cast<void *>(static_cast<unsigned long>(addr)); }

unsigned long phys_addr(void const *p)
{ return reinterpret_cast<unsigned long>(p); }

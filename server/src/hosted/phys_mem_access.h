#pragma once
// In a hosted build the board's memory lies where the host program put it:
// the program defines both (the unit tests' simulated machine as the
// identity, the planner as its own mapping of the board's RAM).

#include "types.h"

// The len bytes at the board address addr.
void *phys_mem(qz_uint64_t addr, unsigned long len);
// The board address of p, a pointer into the board's memory.
unsigned long phys_addr(void const *p);

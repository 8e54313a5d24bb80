#pragma once
// On the board a physical address is the pointer to its bytes (MMU off).

#include "types.h"

inline void *phys_mem(qz_uint64_t addr, unsigned long)
{ return reinterpret_cast<void *>(static_cast<unsigned long>(addr)); }

inline unsigned long phys_addr(void const *p)
{ return reinterpret_cast<unsigned long>(p); }

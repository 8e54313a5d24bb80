#pragma once
// Physical memory by address: the one door through which the loader turns a
// physical address into a pointer to the bytes there, and a pointer into
// physical memory back into its address. On the board both are the
// identity and cost nothing (board/phys_mem_access.h); a hosted build
// (hosted/phys_mem_access.h) supplies them out of line, so that the
// planner can hold the board's memory wherever its host maps it.

#include "phys_mem_access.h"

// The len bytes from addr, as a T.
template<typename T = void>
inline T *phys_ptr(qz_uint64_t addr, unsigned long len = 1)
{ return static_cast<T *>(phys_mem(addr, len)); }

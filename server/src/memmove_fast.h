#pragma once
// An overlap-safe copy (memmove semantics) for large blocks in uncached
// memory: with the MMU off every bus access counts, so mutually aligned data
// moves in 32-byte bursts of eight registers. Buffers whose addresses differ
// modulo 4 are copied bytewise (the target makes no unaligned accesses).

#include <stddef.h>

void memmove_fast(void *dst, void const *src, size_t n);

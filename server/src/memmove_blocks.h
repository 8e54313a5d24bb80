#pragma once
// The block loops of memmove_fast: 32-byte bursts, every load of a block
// before its stores. On the target eight-register ldm/stm
// (memmove_blocks_hw.cc); out of line so that host tests supply plain word
// copies.

#include <stddef.h>

enum : unsigned long { Memmove_block = 32 };

// Copies blocks × 32 bytes upwards from s to d and advances both.
// Precondition: both word aligned, blocks > 0.
void memmove_blocks_up(unsigned char *&d, unsigned char const *&s,
                       size_t blocks);

// Copies blocks × 32 bytes downwards: d and s point behind the data and are
// lowered. Precondition: both word aligned, blocks > 0.
void memmove_blocks_down(unsigned char *&d, unsigned char const *&s,
                         size_t blocks);

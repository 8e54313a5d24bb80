// The block loops of memmove_fast: eight registers per load and store.

#include "memmove_blocks.h"

void memmove_blocks_up(unsigned char *&d, unsigned char const *&s,
                       size_t blocks)
{
  // subs sits between load and store; stmia leaves the flags alone, so bne still tests the count.
  // The test follows the copy, hence a count of 0 would wrap around instead of ending the loop.
  asm volatile("1: ldmia  %[s]!, {r3-r10}\n"
               "   subs   %[n], %[n], #1\n"
               "   stmia  %[d]!, {r3-r10}\n"
               "   bne    1b\n"
               : [d] "+r" (d), [s] "+r" (s), [n] "+r" (blocks)
               :
               : "r3", "r4", "r5", "r6", "r7", "r8", "r9", "r10",
                 "cc", "memory");
}

void memmove_blocks_down(unsigned char *&d, unsigned char const *&s,
                         size_t blocks)
{
  // The addresses are lowered before each access: with d at 0x1020 the first block fills 0x1000 to
  // 0x101f.
  asm volatile("1: ldmdb  %[s]!, {r3-r10}\n"
               "   subs   %[n], %[n], #1\n"
               "   stmdb  %[d]!, {r3-r10}\n"
               "   bne    1b\n"
               : [d] "+r" (d), [s] "+r" (s), [n] "+r" (blocks)
               :
               : "r3", "r4", "r5", "r6", "r7", "r8", "r9", "r10",
                 "cc", "memory");
}

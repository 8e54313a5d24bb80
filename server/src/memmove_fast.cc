// The overlap-safe burst copy. Only the 32-byte block loops differ between
// the target (ldm/stm of eight registers) and the host (plain word copies);
// the direction choice and the edge handling are shared, so the host tests
// exercise them.

#include "memmove_fast.h"

namespace {

typedef unsigned long __attribute__((may_alias)) Word;
typedef unsigned char Byte;

enum : unsigned long { Word_mask = sizeof(Word) - 1, Block = 32 };

static_assert(sizeof(Word) == 4, "word copies assume 32-bit words");

bool word_aligned(void const *p)
{ return !(reinterpret_cast<unsigned long>(p) & Word_mask); }

#ifdef KELVARINE_HOST
// One 32-byte block, every load before the stores, as ldm/stm do.
inline void copy_block(Byte *d, Byte const *s)
{
  Word const *sw = reinterpret_cast<Word const *>(s);
  Word *dw = reinterpret_cast<Word *>(d);
  Word w0 = sw[0], w1 = sw[1], w2 = sw[2], w3 = sw[3];
  Word w4 = sw[4], w5 = sw[5], w6 = sw[6], w7 = sw[7];
  dw[0] = w0; dw[1] = w1; dw[2] = w2; dw[3] = w3;
  dw[4] = w4; dw[5] = w5; dw[6] = w6; dw[7] = w7;
}
#endif

// Copies blocks × 32 bytes upwards from s to d and advances both.
// Precondition: both word aligned, blocks > 0.
inline void blocks_fwd(Byte *&d, Byte const *&s, size_t blocks)
{
#ifdef KELVARINE_HOST
  for (; blocks; --blocks, d += Block, s += Block)
    copy_block(d, s);
#else
  asm volatile("1: ldmia  %[s]!, {r3-r10}\n"
               "   subs   %[n], %[n], #1\n"
               "   stmia  %[d]!, {r3-r10}\n"
               "   bne    1b\n"
               : [d] "+r" (d), [s] "+r" (s), [n] "+r" (blocks)
               :
               : "r3", "r4", "r5", "r6", "r7", "r8", "r9", "r10",
                 "cc", "memory");
#endif
}

// Copies blocks × 32 bytes downwards: d and s point behind the data and are
// lowered. Precondition: both word aligned, blocks > 0.
inline void blocks_bwd(Byte *&d, Byte const *&s, size_t blocks)
{
#ifdef KELVARINE_HOST
  for (; blocks; --blocks)
    {
      d -= Block;
      s -= Block;
      copy_block(d, s);
    }
#else
  asm volatile("1: ldmdb  %[s]!, {r3-r10}\n"
               "   subs   %[n], %[n], #1\n"
               "   stmdb  %[d]!, {r3-r10}\n"
               "   bne    1b\n"
               : [d] "+r" (d), [s] "+r" (s), [n] "+r" (blocks)
               :
               : "r3", "r4", "r5", "r6", "r7", "r8", "r9", "r10",
                 "cc", "memory");
#endif
}

void copy_fwd(Byte *d, Byte const *s, size_t n)
{
  if (((reinterpret_cast<unsigned long>(d)
        ^ reinterpret_cast<unsigned long>(s)) & Word_mask) == 0)
    {
      for (; n && !word_aligned(d); --n)
        *d++ = *s++;

      if (size_t blocks = n / Block)
        {
          blocks_fwd(d, s, blocks);
          n %= Block;
        }

      for (; n >= sizeof(Word); n -= sizeof(Word))
        {
          *reinterpret_cast<Word *>(d) = *reinterpret_cast<Word const *>(s);
          d += sizeof(Word);
          s += sizeof(Word);
        }
    }

  for (; n; --n)
    *d++ = *s++;
}

// d and s point behind the data.
void copy_bwd(Byte *d, Byte const *s, size_t n)
{
  if (((reinterpret_cast<unsigned long>(d)
        ^ reinterpret_cast<unsigned long>(s)) & Word_mask) == 0)
    {
      for (; n && !word_aligned(d); --n)
        *--d = *--s;

      if (size_t blocks = n / Block)
        {
          blocks_bwd(d, s, blocks);
          n %= Block;
        }

      for (; n >= sizeof(Word); n -= sizeof(Word))
        {
          d -= sizeof(Word);
          s -= sizeof(Word);
          *reinterpret_cast<Word *>(d) = *reinterpret_cast<Word const *>(s);
        }
    }

  for (; n; --n)
    *--d = *--s;
}

}

void
memmove_fast(void *dst, void const *src, size_t n)
{
  Byte *d = static_cast<Byte *>(dst);
  Byte const *s = static_cast<Byte const *>(src);

  if (d == s || !n)
    return;

  // Upwards is safe unless the target starts inside the source.
  unsigned long dist = reinterpret_cast<unsigned long>(d)
                       - reinterpret_cast<unsigned long>(s);
  if (dist >= n)
    copy_fwd(d, s, n);
  else
    copy_bwd(d + n, s + n, n);
}

// The overlap-safe burst copy: the direction choice and the edge handling.
// The 32-byte block loops are the machine's (memmove_blocks.h).

#include "memmove_fast.h"

#include "memmove_blocks.h"

namespace {

// may_alias lets word accesses touch data of any type; without it the compiler could reorder them
// against accesses through other types.
typedef unsigned long __attribute__((may_alias)) Word;
typedef unsigned char Byte;

enum : unsigned long { Word_mask = sizeof(Word) - 1, Block = Memmove_block };

static_assert(sizeof(Word) == 4, "word copies assume 32-bit words");

bool word_aligned(void const *p)
{ return !(reinterpret_cast<unsigned long>(p) & Word_mask); }

void copy_fwd(Byte *d, Byte const *s, size_t n)
{
  // The XOR has clear low bits only if both addresses have the same offset within a word; aligning
  // d then aligns s too.
  if (((reinterpret_cast<unsigned long>(d)
        ^ reinterpret_cast<unsigned long>(s)) & Word_mask) == 0)
    {
      for (; n && !word_aligned(d); --n)
        *d++ = *s++;

      // Skips the block loop for less than 32 bytes, as it must not be called with a count of 0.
      // For 100 bytes starting at offset 3 in a word, one byte goes first, then three blocks, and
      // three bytes remain.
      if (size_t blocks = n / Block)
        {
          memmove_blocks_up(d, s, blocks);
          n %= Block;
        }

      for (; n >= sizeof(Word); n -= sizeof(Word))
        {
          *reinterpret_cast<Word *>(d) = *reinterpret_cast<Word const *>(s);
          d += sizeof(Word);
          s += sizeof(Word);
        }
    }

  // Moves the last bytes, or the whole buffer when the offsets differ.
  for (; n; --n)
    *d++ = *s++;
}

// d and s point behind the data.
void copy_bwd(Byte *d, Byte const *s, size_t n)
{
  if (((reinterpret_cast<unsigned long>(d)
        ^ reinterpret_cast<unsigned long>(s)) & Word_mask) == 0)
    {
      // Here the end of the data is brought to a word boundary, since copying starts there.
      for (; n && !word_aligned(d); --n)
        *--d = *--s;

      if (size_t blocks = n / Block)
        {
          memmove_blocks_down(d, s, blocks);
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
  // A target below the source makes dist wrap to a large value, so it also goes upwards. With s =
  // 0x1000, d = 0x1010 and n = 0x40, dist is 0x10, and copying upwards would overwrite source
  // bytes not yet read.
  if (dist >= n)
    copy_fwd(d, s, n);
  else
    copy_bwd(d + n, s + n, n);
}

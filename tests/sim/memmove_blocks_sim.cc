// The block loops of memmove_fast on the host: plain word copies, every load
// of a block before its stores, as the target's ldm/stm do.

#include "memmove_blocks.h"

namespace {

typedef unsigned long __attribute__((may_alias)) Word;

void copy_block(unsigned char *d, unsigned char const *s)
{
  Word const *sw = reinterpret_cast<Word const *>(s);
  Word *dw = reinterpret_cast<Word *>(d);
  Word w0 = sw[0], w1 = sw[1], w2 = sw[2], w3 = sw[3];
  Word w4 = sw[4], w5 = sw[5], w6 = sw[6], w7 = sw[7];
  dw[0] = w0; dw[1] = w1; dw[2] = w2; dw[3] = w3;
  dw[4] = w4; dw[5] = w5; dw[6] = w6; dw[7] = w7;
}

static_assert(8 * sizeof(Word) == Memmove_block, "a block is eight words");

}

void memmove_blocks_up(unsigned char *&d, unsigned char const *&s,
                       size_t blocks)
{
  for (; blocks; --blocks, d += Memmove_block, s += Memmove_block)
    copy_block(d, s);
}

void memmove_blocks_down(unsigned char *&d, unsigned char const *&s,
                         size_t blocks)
{
  for (; blocks; --blocks)
    {
      d -= Memmove_block;
      s -= Memmove_block;
      copy_block(d, s);
    }
}

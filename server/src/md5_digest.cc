// MD5 (RFC 1321): 64-byte blocks, four rounds of sixteen steps.

#include "md5_digest.h"

#include <string.h>

namespace {

typedef unsigned int U32;

// The per-step shifts, four per round.
unsigned char const shifts[4][4] = {
  { 7, 12, 17, 22 }, { 5, 9, 14, 20 }, { 4, 11, 16, 23 }, { 6, 10, 15, 21 },
};

// floor(abs(sin(i + 1)) * 2^32).
U32 const sines[64] = {
  0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a,
  0xa8304613, 0xfd469501, 0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be,
  0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821, 0xf61e2562, 0xc040b340,
  0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
  0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8,
  0x676f02d9, 0x8d2a4c8a, 0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c,
  0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70, 0x289b7ec6, 0xeaa127fa,
  0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
  0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92,
  0xffeff47d, 0x85845dd1, 0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1,
  0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

// n must lie between 1 and 31, since shifting a 32-bit value by 32 is undefined; the shifts table
// holds 4 to 23.
U32 rotl(U32 v, unsigned n) { return (v << n) | (v >> (32 - n)); }

// Little-endian words, whatever the block's alignment.
U32 le32(unsigned char const *p)
{ return p[0] | (U32)p[1] << 8 | (U32)p[2] << 16 | (U32)p[3] << 24; }

void put_le32(unsigned char *p, U32 v)
{
  for (int i = 0; i < 4; ++i)
    p[i] = (unsigned char)(v >> (8 * i));
}

// Mixes one 64-byte block into the running state h. The blocks must come in order, because each
// starts from the state the previous one left.
void block(U32 h[4], unsigned char const *b)
{
  U32 w[16];
  for (int i = 0; i < 16; ++i)
    w[i] = le32(b + 4 * i);

  U32 a = h[0], bb = h[1], c = h[2], d = h[3];
  for (unsigned i = 0; i < 64; ++i)
    {
      U32 f;
      unsigned g;
      // Each round has its own mixing function f and its own order g of the message words. The
      // mask wraps the index: step 20 is in round 1 and gives 5 * 20 + 1 = 101, and 101 & 15 = 5.
      switch (i / 16)
        {
        case 0: f = (bb & c) | (~bb & d); g = i; break;
        case 1: f = (d & bb) | (~d & c); g = (5 * i + 1) & 15; break;
        case 2: f = bb ^ c ^ d; g = (3 * i + 5) & 15; break;
        default: f = c ^ (bb | ~d); g = (7 * i) & 15; break;
        }
      // The four values swap roles. The old d is saved because a is still needed in the sum, and c
      // takes bb before bb changes.
      U32 t = d;
      d = c;
      c = bb;
      bb += rotl(a + f + sines[i] + w[g], shifts[i / 16][i & 3]);
      a = t;
    }
  // The state is added to, not replaced, which chains this block to those before it.
  h[0] += a;
  h[1] += bb;
  h[2] += c;
  h[3] += d;
}

} // namespace

void md5(void const *data, unsigned long size, unsigned char digest[Md5_size])
{
  U32 h[4] = { 0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476 };
  unsigned char const *p = static_cast<unsigned char const *>(data);
  unsigned long left = size;
  for (; left >= 64; left -= 64, p += 64)
    block(h, p);

  // The tail, the 0x80 marker and the length in bits (64 bits, little
  // endian) in one or two last blocks.
  unsigned char last[128] = {};
  // left is at most 63 here, so the marker behind the tail always fits.
  memcpy(last, p, left);
  last[left] = 0x80;
  // Marker and length need nine bytes: a tail of 55 still fits into one block, while one of 56
  // pushes the length into a second block, at offset 120.
  unsigned n = left < 56 ? 64 : 128;
  // Widened before the shift, as a 32-bit size of 512 MiB or more would lose its top bits.
  unsigned long long bits = (unsigned long long)size << 3;
  for (int i = 0; i < 8; ++i)
    last[n - 8 + i] = (unsigned char)(bits >> (8 * i));
  for (unsigned o = 0; o < n; o += 64)
    block(h, last + o);

  for (int i = 0; i < 4; ++i)
    put_le32(digest + 4 * i, h[i]);
}

void md5_text(unsigned char const digest[Md5_size],
              char text[Md5_text_size + 1])
{
  static char const hex[] = "0123456789abcdef";
  // The high half of a byte comes first, so 0x3f is written as "3f".
  for (int i = 0; i < Md5_size; ++i)
    {
      text[2 * i] = hex[digest[i] >> 4];
      text[2 * i + 1] = hex[digest[i] & 15];
    }
  text[Md5_text_size] = 0;
}

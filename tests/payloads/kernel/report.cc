/*
 * Assembles keys in a fixed buffer and prints each fact as one console line: the key and '='
 * first, then the value and a newline.
 */
#include "report.h"
#include "cpu.h"

Key &Key::add(char const *s)
{
  // Stops one byte early, so the zero-filled buffer stays terminated; an over-long key is cut.
  while (*s && _len + 1 < sizeof(_buf))
    _buf[_len++] = *s++;
  return *this;
}

Key &Key::num(unsigned n)
{
  char digits[12];
  unsigned i = 0;
  // Runs at least once, so 0 gives a digit; 120 is stored as 0, 2, 1 and copied out backwards.
  do
    {
      digits[i++] = '0' + n % 10;
      n /= 10;
    }
  while (n);
  while (i && _len + 1 < sizeof(_buf))
    _buf[_len++] = digits[--i];
  return *this;
}

void Report::key(Key const &k)
{
  _c.write(k.text());
  _c.putc('=');
}

void Report::put_hex(qz_uint64_t v, unsigned digits)
{
  static char const hexdig[] = "0123456789abcdef";
  // Highest nibble first; higher bits are dropped: 0x1234 with 2 digits prints 34.
  for (unsigned i = digits; i--;)
    _c.putc(hexdig[(v >> (4 * i)) & 0xf]);
}

void Report::hex(Key const &k, qz_uint64_t v, unsigned digits)
{
  key(k);
  put_hex(v, digits);
  _c.write("\n");
}

void Report::text(Key const &k, char const *s, unsigned max_len)
{
  key(k);
  for (unsigned i = 0; i < max_len && s[i]; ++i)
    {
      char ch = s[i];
      _c.putc(ch >= 0x20 && ch < 0x7f ? ch : '?');
    }
  _c.write("\n");
}

void Report::pair(Key const &k, qz_uint32_t a, qz_uint32_t b)
{
  key(k);
  put_hex(a, 8);
  _c.putc(' ');
  put_hex(b, 8);
  _c.write("\n");
}

void Report::sample(Key const &k, qz_uint32_t addr, qz_uint8_t byte)
{
  key(k);
  put_hex(addr, 8);
  _c.putc(' ');
  put_hex(byte, 2);
  _c.write("\n");
}

qz_uint32_t fnv1a(qz_addr_t begin, qz_addr_t end)
{
  qz_uint32_t h = 0x811c9dc5;
  // Needs begin <= end; an empty range returns the start value.
  for (qz_addr_t a = begin; a != end; ++a)
    {
      h ^= mem_read8(a);
      h *= 0x01000193;
    }
  return h;
}

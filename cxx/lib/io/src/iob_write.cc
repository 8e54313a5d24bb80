// Number rendering of the stream backends.

#include "iobackend.h"

namespace {

char const hex_chars[17] = "0123456789abcdef";

// Bases beyond the digit table (or below 2) cannot be rendered; such a
// request falls back to decimal rather than dividing by zero or reading
// past the table.
unsigned base_or_decimal(int base)
{
  return (base >= 2 && base <= 16) ? base : 10;
}

// Renders u into the buffer ending at end, at most max digits, and returns
// where the digits begin. 0 renders as "0".
char *render(unsigned long long u, unsigned base, char *end, unsigned max)
{
  char *p = end;
  if (u == 0)
    *--p = '0';
  while (u && p > end - max)
    {
      *--p = hex_chars[u % base];
      u /= base;
    }
  return p;
}

}

namespace Qz {

void IOBackend::write(IOModifier m)
{
  if (m == dec)
    int_mode = 10;
  else if (m == hex)
    int_mode = 16;
}

void IOBackend::write(unsigned long long int u, int)
{
  // Room for every 64-bit value in base 2, so that any base a caller may
  // have set through mode() fits.
  char buf[64];
  char *end = buf + sizeof(buf);
  char *p = render(u, base_or_decimal(int_mode), end, sizeof(buf));
  write(p, end - p);
}

void IOBackend::write(long long int u, int)
{
  char buf[65];
  char *end = buf + sizeof(buf);
  // The magnitude in unsigned arithmetic, so that -2^63 prints correctly.
  unsigned long long mag = u < 0 ? 0ULL - static_cast<unsigned long long>(u)
                                 : static_cast<unsigned long long>(u);
  char *p = render(mag, base_or_decimal(int_mode), end, sizeof(buf) - 1);
  if (u < 0)
    *--p = '-';
  write(p, end - p);
}

void IOBackend::write(unsigned long long int u, unsigned char base,
                      unsigned char len, char pad)
{
  enum { Max = 30 };
  char buf[Max];
  char *end = buf + Max;
  // Beyond Max digits the most significant ones are lost.
  char *p = render(u, base_or_decimal(base), end, Max);
  unsigned digits = end - p;

  if (len > Max)
    len = Max;

  if (len == 0)
    ;
  else if (len <= digits)
    p = end - len;
  else
    while (p > end - len)
      *--p = pad;

  write(p, end - p);
}

}

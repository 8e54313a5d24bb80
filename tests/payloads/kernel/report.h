#pragma once
// The kernel's report: one KEY=VALUE line per checked fact, hexadecimal
// numbers without prefix, between the marker lines. The host side parses
// it (tests/boot/handoff.py), so keys and their order are fixed.

#include "console.h"
#include "types.h"

// A key assembled from parts, e.g. "mbi.mod." 3 ".start".
class Key
{
public:
  Key(char const *s) { add(s); }
  Key &add(char const *s);
  Key &num(unsigned n);
  char const *text() const { return _buf; }

private:
  char _buf[48] = {};
  unsigned _len = 0;
};

class Report
{
public:
  explicit Report(Console &c) : _c(c) {}

  void begin() { _c.write("KERNEL-REPORT-BEGIN\n"); }
  void end() { _c.write("KERNEL-REPORT-END\n"); }

  void hex(Key const &k, qz_uint64_t v, unsigned digits = 8);
  // Text value; unprintable bytes become '?', at most max_len bytes.
  void text(Key const &k, char const *s, unsigned max_len = 200);
  // Two words, as one memory descriptor.
  void pair(Key const &k, qz_uint32_t a, qz_uint32_t b);
  // A word and a byte, as one memory sample.
  void sample(Key const &k, qz_uint32_t addr, qz_uint8_t byte);

  void put_hex(qz_uint64_t v, unsigned digits);
  void put_raw(char const *s) { _c.write(s); }

private:
  void key(Key const &k);

  Console &_c;
};

// FNV-1a, 32 bits, over [begin, end).
qz_uint32_t fnv1a(qz_addr_t begin, qz_addr_t end);

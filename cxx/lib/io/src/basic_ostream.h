#pragma once
// The diagnostic streams cout and cerr. Both share one console backend,
// bound by iostream_init() during static construction; a stream without a
// backend silently drops everything.

#include <string.h>

#include "iobackend.h"

namespace Qz {

class BasicOStream
{
public:
  constexpr BasicOStream(IOBackend *b) : iob(b) {}

  void write(char const *str, unsigned len)
  { if (iob) iob->write(str, len); }
  void write(long long int u, int len)
  { if (iob) iob->write(u, len); }
  void write(unsigned long long int u, unsigned char base, unsigned char len,
             char pad)
  { if (iob) iob->write(u, base, len, pad); }
  void write(unsigned long long int u, int len)
  { if (iob) iob->write(u, len); }
  void write(IOModifier m)
  { if (iob) iob->write(m); }

  // Without a backend: the base a fresh backend would have.
  IOBackend::Mode be_mode() const { return iob ? iob->mode() : 10; }
  void be_mode(IOBackend::Mode m) { if (iob) iob->mode(m); }

  IOBackend *iob;
};

extern BasicOStream cout;
extern BasicOStream cerr;

// Binds cout and cerr to the console backend in decimal mode; only the
// first call has an effect.
void iostream_init();

inline BasicOStream &operator<<(BasicOStream &s, char const *str)
{
  if (s.iob)
    s.write(str, strlen(str));
  return s;
}

inline BasicOStream &operator<<(BasicOStream &s, unsigned int u)
{
  s.write(static_cast<unsigned long long>(u), -1);
  return s;
}

inline BasicOStream &operator<<(BasicOStream &s, IOModifier m)
{
  s.write(m);
  return s;
}

// Addresses always print in hexadecimal (without "0x"); the stream's base
// is left as it was.
inline BasicOStream &operator<<(BasicOStream &s, void const *p)
{
  if (!s.iob)
    return s;
  IOBackend::Mode saved = s.be_mode();
  s.write(hex);
  s.write(static_cast<unsigned long long>(reinterpret_cast<unsigned long>(p)),
          -1);
  s.be_mode(saved);
  return s;
}

}

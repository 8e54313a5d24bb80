#pragma once
// The character sink behind a diagnostic stream. A concrete backend only
// emits characters; rendering numbers is done here, once for all backends.

#include "io_modifier.h"

namespace Qz {

class IOBackend
{
public:
  typedef int Mode;

  virtual ~IOBackend() {}
  // Emits len characters from str.
  virtual void write(char const *str, unsigned len) = 0;

  // dec and hex switch the base of the number forms; others are ignored.
  void write(IOModifier m);
  // The value in the current base, with '-' when negative; len is ignored.
  void write(long long int u, int len);
  // The value in the current base; len is ignored.
  void write(unsigned long long int u, int len);
  // The value in base (2 to 16), independent of the current base: len 0
  // emits all digits; otherwise exactly len characters (at most 30), the
  // least significant digits, with pad in front when the value is shorter.
  void write(unsigned long long int u, unsigned char base, unsigned char len,
             char pad);

  Mode mode() const { return int_mode; }
  void mode(Mode m) { int_mode = m; }

protected:
  constexpr IOBackend() : int_mode(10) {}

private:
  Mode int_mode;
};

}

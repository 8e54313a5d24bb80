#pragma once
// Number-base modifiers of the diagnostic streams: cout << hex << 255.

namespace Qz {

class IOModifier
{
public:
  // Not constexpr on purpose: hex and dec are built by a static
  // constructor, and hold 0 until it has run.
  IOModifier(int m) : mod(m) {}
  bool operator==(IOModifier const &o) const { return mod == o.mod; }
  bool operator!=(IOModifier const &o) const { return mod != o.mod; }

  int mod;
};

extern IOModifier const hex;
extern IOModifier const dec;

}

// Memory-mapped register accesses of the target.

#include "mmio.h"

namespace Qz { namespace Mmio {

namespace {

// R occurs only in the return type, so each caller must name it. addr must be aligned for R.
template<typename R>
R read(unsigned long addr)
{ return *reinterpret_cast<R const volatile *>(addr); }

// R is deduced from value, whose type thus sets the store's width.
template<typename R>
void write(unsigned long addr, R value)
{ *reinterpret_cast<R volatile *>(addr) = value; }

}

unsigned char read8(unsigned long addr) { return read<unsigned char>(addr); }
unsigned short read16(unsigned long addr) { return read<unsigned short>(addr); }
unsigned int read32(unsigned long addr) { return read<unsigned int>(addr); }

// The parameter type picks the width: an unsigned char stores one byte, where a bare int would
// store four.
void write8(unsigned long addr, unsigned char value) { write(addr, value); }
void write16(unsigned long addr, unsigned short value) { write(addr, value); }
void write32(unsigned long addr, unsigned int value) { write(addr, value); }

}}

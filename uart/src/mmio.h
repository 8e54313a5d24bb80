#pragma once
// Single accesses of memory-mapped registers. Each is one volatile access of
// exactly its width: the compiler may neither merge, split, repeat nor drop
// it. Out of line (mmio_hw.cc), so that host tests can put a simulated bus
// behind the register blocks.

namespace Qz { namespace Mmio {

unsigned char read8(unsigned long addr);
unsigned short read16(unsigned long addr);
unsigned int read32(unsigned long addr);
void write8(unsigned long addr, unsigned char value);
void write16(unsigned long addr, unsigned short value);
void write32(unsigned long addr, unsigned int value);

}}

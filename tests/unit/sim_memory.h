#pragma once
// Simulated physical memory for the loading tests: one mapping at a fixed
// low address of the 32-bit test process, so that addresses in expected
// console lines are the same on every run, and fresh region lists over it.

#include <sys/mman.h>

#include <cstring>
#include <gtest/gtest.h>

#include "region.h"

namespace sim {

constexpr unsigned long Base = 0x20000000;
constexpr unsigned long Size = 16UL << 20;
constexpr unsigned long Page = 0x1000;

inline char *ram_base()
{
  static char *p = [] {
    void *m = mmap(reinterpret_cast<void *>(Base), Size,
                   PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
    return m == MAP_FAILED ? nullptr : static_cast<char *>(m);
  }();
  return p;
}

inline char *at(unsigned long offset)
{ return ram_base() + offset; }

inline unsigned long addr(unsigned long offset)
{ return Base + offset; }

// Empty lists, the whole simulated memory as RAM, memory filled with fill.
inline void reset(unsigned char fill = 0xee)
{
  ASSERT_EQ(ram_base(), reinterpret_cast<char *>(Base))
    << "the simulated memory could not be mapped at its fixed address";
  memset(ram_base(), fill, Size);
  ram.init(__ram, "RAM");
  regions.init(__regs, "regions");
  ram.add(Region::start_size(Base, Size, ".ram", Region::Ram));
}

}

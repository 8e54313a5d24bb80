/*
 * Checks register access from the address computation up to the typed templates. The address tests
 * only compute and never dereference, so they may use made-up bases; the fixture tests perform
 * real loads and stores on a host buffer and then compare the bytes around the access with a
 * snapshot. The template test replaces memory by a recording block, whose log shows which access
 * width was chosen and in which order.
 */
#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include "io_regblock.h"
#include "recording_regblock.h"

namespace {

using Qz::Io_register_block_mmio;

struct Addr_case
{
  unsigned long base;
  unsigned char shift;
  unsigned long reg;
  unsigned long addr;
};

// The index is shifted before the base is added: 0x3f215040 + (7 << 2) = 0x3f21505c. In the last
// row 0xfffffff0 + (8 << 2) would be 0x100000010, of which 0x10 remains.
TEST(IoRegblockMmio, AddressIsBasePlusShiftedIndexIn32Bits)
{
  Addr_case const cases[] = {
    {0x1000, 2, 5, 0x1014},
    {0x2000, 0, 0x18, 0x2018},
    {0x2000, 0, 0x30, 0x2030},
    {0x3f215040, 2, 7, 0x3f21505c},
    {0x1000, 0, 0, 0x1000},
    {0x1000, 1, 0, 0x1000},
    {0x1000, 2, 0, 0x1000},
    {0x1000, 3, 0, 0x1000},
    // The sum wraps like every 32-bit address computation.
    {0xfffffff0, 2, 8, 0x10},
  };
  for (auto const &c : cases)
    {
      Io_register_block_mmio r(c.base, c.shift);
      EXPECT_EQ(r.addr(c.reg), c.addr)
        << "base " << c.base << " shift " << int(c.shift) << " reg " << c.reg;
    }
}

TEST(IoRegblockMmio, DefaultShiftIsByteOffsets)
{
  Io_register_block_mmio r(0x2000);
  EXPECT_EQ(r.addr(0x2c), 0x202cUL);
}

// The block is pointed at a host buffer filled with a pattern; each access
// must touch exactly the bytes of its width at the register's address.
class IoRegblockMmioMemory : public testing::Test
{
protected:
  void SetUp() override
  {
    // The 32 values run from 0xa0 to 0xbf without wrapping, so each byte is unique and a read from
    // a wrong offset shows in its value.
    for (unsigned i = 0; i < sizeof(mem); ++i)
      mem[i] = 0xa0 + i;
    memcpy(before, mem, sizeof(mem));
  }

  unsigned long base() const { return reinterpret_cast<uintptr_t>(mem); }

  // Every byte outside [off, off + n) is unchanged.
  void expect_untouched_except(unsigned off, unsigned n)
  {
    for (unsigned i = 0; i < sizeof(mem); ++i)
      if (i < off || i >= off + n)
        {
          EXPECT_EQ(mem[i], before[i]) << "byte " << i;
        }
  }

  // The alignment keeps the 16-bit and 32-bit accesses of the tests naturally aligned.
  alignas(4) unsigned char mem[32];
  unsigned char before[32];
};

TEST_F(IoRegblockMmioMemory, ReadsHaveTheRequestedWidth)
{
  Io_register_block_mmio r(base(), 2);
  // Register 5 with shift 2 is byte 20, which holds 0xa0 + 20 = 0xb4. The wider values expect a
  // little-endian host, with the lowest byte first.
  EXPECT_EQ(r.read8(5), 0xb4);
  EXPECT_EQ(r.read16(5), 0xb5b4);
  EXPECT_EQ(r.read32(5), 0xb7b6b5b4u);
  // A length of 0 leaves no byte exempt, so the whole buffer is compared.
  expect_untouched_except(0, 0);
}

TEST_F(IoRegblockMmioMemory, Write8ChangesOneByteOfTheWord)
{
  Io_register_block_mmio r(base(), 2);
  r.write8(3, 0x5a);
  EXPECT_EQ(mem[12], 0x5a);
  expect_untouched_except(12, 1);
}

TEST_F(IoRegblockMmioMemory, Write16ChangesTwoBytes)
{
  Io_register_block_mmio r(base(), 0);
  r.write16(6, 0x1234);
  EXPECT_EQ(mem[6], 0x34);
  EXPECT_EQ(mem[7], 0x12);
  expect_untouched_except(6, 2);
}

TEST_F(IoRegblockMmioMemory, Write32StoresTheWholeWord)
{
  Io_register_block_mmio r(base(), 0);
  r.write32(0x10, 0x301);
  unsigned w;
  memcpy(&w, mem + 0x10, 4);
  EXPECT_EQ(w, 0x301u);
  expect_untouched_except(0x10, 4);
}

TEST_F(IoRegblockMmioMemory, DelayTouchesNothing)
{
  Io_register_block_mmio r(base(), 0);
  r.delay();
  expect_untouched_except(0, 0);
}

// The templates pick the access by the width of the type, on any block.
TEST(IoRegblockTemplates, TypeWidthSelectsTheAccess)
{
  Recording_regblock r;
  // One stored word serves all three reads, so the narrower ones must return its low bits.
  r.set(4, 0x87654321);
  EXPECT_EQ(r.read<unsigned char>(4), 0x21);
  EXPECT_EQ(r.read<unsigned short>(4), 0x4321);
  EXPECT_EQ(r.read<unsigned int>(4), 0x87654321u);
  r.write<unsigned char>(1, 0xff);
  r.write<unsigned short>(2, 0xbeef);
  r.write<unsigned int>(3, 0xdeadbeef);
  EXPECT_EQ(r.log, (Access_log{R8(4, 0x21), R16(4, 0x4321),
                               R32(4, 0x87654321), W8(1, 0xff),
                               W16(2, 0xbeef), W32(3, 0xdeadbeef)}));
}

}

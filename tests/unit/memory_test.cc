#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "region.h"
#include "test_platform.h"

using testing::HasSubstr;

namespace {

unsigned long long const MiB = 1 << 20;

// The allocator over the two global lists, as start-up sets them up.
class Memory_test : public testing::Test
{
protected:
  void SetUp() override
  {
    regions.init(__regs, "regions");
    ram.init(__ram, "RAM", ~0ULL, ~0ULL);
  }

  // An unexpected panic then fails the test instead of spinning.
  Test_platform platform;
  Platform_scope scope{&platform};

  void add_ram(unsigned long long begin, unsigned long long end)
  { ram.add(Region(begin, end, ".ram", Region::Ram)); }

  void occupy(unsigned long long begin, unsigned long long end)
  { regions.add(Region(begin, end, ".used", Region::Boot)); }
};

TEST_F(Memory_test, ManagerPairsTheGlobalLists)
{
  ASSERT_NE(mem_manager, nullptr);
  EXPECT_EQ(mem_manager->ram, &ram);
  EXPECT_EQ(mem_manager->regions, &regions);
}

TEST_F(Memory_test, NeverReturnsAddressZero)
{
  add_ram(0, 64 * MiB - 1);
  EXPECT_EQ(mem_manager->find_free_ram(0x1000, 0, ~0UL, 12), 0x1000u);
  // Without alignment the lowest block starts at 8.
  EXPECT_EQ(mem_manager->find_free_ram(0x10, 0, ~0UL, 0), 8u);
  EXPECT_EQ(mem_manager->find_free_ram_rev(0x10, 0, 0x17, 0), 8u);
  EXPECT_EQ(mem_manager->find_free_ram_rev(0x10, 0, 0x16, 0), 0u);
}

TEST_F(Memory_test, FindFreeRamTakesFirstEntryWithRoom)
{
  struct Case
  {
    char const *what;
    unsigned long size, min, max;
    unsigned align;
    unsigned long expected;
  };
  // RAM [0, 16M) full, [32M, 48M) free but for its first page.
  Case const cases[] = {
    { "from the second entry", 0x1000, 0, ~0UL, 12, 32 * MiB + 0x1000 },
    { "minimum inside the second", 0x1000, 40 * MiB + 1, ~0UL, 12, 40 * MiB + 0x1000 },
    { "larger alignment", 0x1000, 0, ~0UL, 20, 33 * MiB },
    { "last byte on max", 0x1000, 0, 32 * MiB + 0x1fff, 12, 32 * MiB + 0x1000 },
    { "one byte short of max", 0x1000, 0, 32 * MiB + 0x1ffe, 12, 0 },
    { "max below the free entry", 0x1000, 0, 32 * MiB, 12, 0 },
    { "too large", 16 * MiB, 0, ~0UL, 12, 0 },
    { "minimum above all RAM", 0x1000, 48 * MiB, ~0UL, 12, 0 },
  };
  add_ram(0, 16 * MiB - 1);
  add_ram(32 * MiB, 48 * MiB - 1);
  occupy(0, 16 * MiB - 1);
  occupy(32 * MiB, 32 * MiB + 0xfff);
  for (Case const &c : cases)
    EXPECT_EQ(mem_manager->find_free_ram(c.size, c.min, c.max, c.align),
              c.expected)
      << c.what;
}

TEST_F(Memory_test, FindFreeRamRevTakesHighestBlock)
{
  struct Case
  {
    char const *what;
    unsigned long size, min, max;
    unsigned align;
    unsigned long expected;
  };
  // RAM [0, 16M) free above its first page, [32M, 48M) free.
  Case const cases[] = {
    { "top of the upper entry", 0x1000, 0, ~0UL, 12, 48 * MiB - 0x1000 },
    { "below max", 0x1000, 0, 40 * MiB - 1, 12, 40 * MiB - 0x1000 },
    { "max between the entries", 0x1000, 0, 20 * MiB, 12, 16 * MiB - 0x1000 },
    { "minimum above all RAM", 0x1000, 48 * MiB, ~0UL, 12, 0 },
    { "minimum in the upper entry", 16 * MiB, 33 * MiB, ~0UL, 12, 0 },
  };
  add_ram(0, 16 * MiB - 1);
  add_ram(32 * MiB, 48 * MiB - 1);
  occupy(0, 0xfff);
  for (Case const &c : cases)
    EXPECT_EQ(mem_manager->find_free_ram_rev(c.size, c.min, c.max, c.align),
              c.expected)
      << c.what;

  // Upper entry full: the lower entry's top, not anything below address 0.
  occupy(32 * MiB, 48 * MiB - 1);
  EXPECT_EQ(mem_manager->find_free_ram_rev(0x1000, 0, ~0UL, 12),
            16 * MiB - 0x1000);
  occupy(0x1000, 16 * MiB - 1);
  EXPECT_EQ(mem_manager->find_free_ram_rev(0x1000, 0, ~0UL, 12), 0u);
}

TEST_F(Memory_test, FindFreeRamRevStopsAtTheBottomOfRam)
{
  // The first page is reserved from address 0 on, as the platform does;
  // searching down past it must not come back from the top.
  add_ram(0, 0x1fff);
  occupy(0, 0x17ff);
  EXPECT_EQ(mem_manager->find_free_ram_rev(0x1000, 0, ~0UL, 12), 0u);
  EXPECT_EQ(mem_manager->find_free_ram_rev(0x800, 0, ~0UL, 11), 0x1800u);
}

TEST_F(Memory_test, SkipsEntryTheMinimumHasReached)
{
  add_ram(0, 0xffff);
  add_ram(0x20000, 0x2ffff);
  // A minimum on an entry's last byte skips that entry.
  EXPECT_EQ(mem_manager->find_free_ram(1, 0xffff, ~0UL, 0), 0x20000u);
}

TEST_F(Memory_test, OnlyRamBelow4GiBIsUsed)
{
  add_ram(0x200000000ULL, 0x23fffffffULL);
  EXPECT_EQ(mem_manager->find_free_ram(0x1000, 0, ~0UL, 12), 0u);
  EXPECT_EQ(mem_manager->find_free_ram_rev(0x1000, 0, ~0UL, 12), 0u);

  // An entry across 4 GiB yields its part below.
  add_ram(0xf0000000, 0xffffffffULL + 0x10000000);
  occupy(0xf0000000, 0xffffefff);
  EXPECT_EQ(mem_manager->find_free_ram(0x1000, 0, ~0UL, 12), 0xfffff000u);
  EXPECT_EQ(mem_manager->find_free_ram_rev(0x1000, 0, ~0UL, 12), 0xfffff000u);
  occupy(0xfffff000, 0xffffffff);
  EXPECT_EQ(mem_manager->find_free_ram(0x1000, 0, ~0UL, 12), 0u);
}

TEST_F(Memory_test, CallerErrorsAssert)
{
  add_ram(0, 64 * MiB - 1);
  EXPECT_THAT(expect_reboot([] {
                mem_manager->find_free_ram(0, 0, ~0UL, 12);
              }),
              HasSubstr("Assertion `size > 0' failed.\n"));
  EXPECT_THAT(expect_reboot([] {
                mem_manager->find_free_ram(0x1000, 0x200000, 0x100000, 12);
              }),
              HasSubstr("Assertion `_begin <= _end' failed.\n"));
}

TEST_F(Memory_test, DoesNotReserveWhatItFinds)
{
  add_ram(0, 64 * MiB - 1);
  unsigned long a = mem_manager->find_free_ram(0x1000, 0, ~0UL, 12);
  EXPECT_EQ(mem_manager->find_free_ram(0x1000, 0, ~0UL, 12), a);
  EXPECT_EQ(regions.begin(), regions.end());

  regions.add(Region::start_size(a, 0x1000, ".mbi_rt", Region::Root, 7));
  EXPECT_EQ(mem_manager->find_free_ram(0x1000, 0, ~0UL, 12), a + 0x1000);
}

}

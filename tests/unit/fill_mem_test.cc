#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>
#include <string>

#include "fill_mem.h"
#include "region.h"
#include "support.h"
#include "test_platform.h"

namespace {

unsigned long const Page = 4096;
unsigned char const Old = 0x55;

// Host memory standing in for physical RAM: the test's RAM and region
// entries are host addresses inside it, with spare pages around them that
// presetting must never reach.
alignas(4096) unsigned char sim[24 * Page];

unsigned long addr(unsigned long page, unsigned long off = 0)
{ return (unsigned long)sim + page * Page + off; }

std::string preset_line(unsigned long b, unsigned long e, unsigned v)
{
  char buf[128];
  snprintf(buf, sizeof(buf), "Presetting memory %16lx - %16lx to '0x%x'\n",
           b, e, v);
  return buf;
}

class Fill_mem_test : public testing::Test
{
protected:
  void SetUp() override
  {
    saved_mem_end = mem_end;
    memset(sim, Old, sizeof(sim));
    set_stdio_uart(nullptr);
    regions.init(__regs, "regions");
    ram.init(__ram, "RAM", ~0ULL, ~0ULL);
  }
  void TearDown() override { mem_end = saved_mem_end; }

  void add_ram(unsigned long b, unsigned long e)
  { ram.add(Region(b, e, ".ram", Region::Ram)); }
  void occupy(unsigned long b, unsigned long e)
  { regions.add(Region(b, e, ".used", Region::Boot)); }

  std::string fill(unsigned char v)
  { return capture_stdout([&] { fill_mem(v); }); }

  // Every byte of [b, e] holds v.
  static void expect_bytes(unsigned long b, unsigned long e, unsigned char v)
  {
    for (unsigned long a = b; a <= e; ++a)
      if (*(unsigned char *)a != v)
        {
          ADD_FAILURE() << "byte at page " << (a - addr(0)) / Page << " + 0x"
                        << std::hex << (a - addr(0)) % Page << " is 0x"
                        << unsigned(*(unsigned char *)a) << ", not 0x"
                        << unsigned(v);
          return;
        }
  }

  unsigned long long saved_mem_end;
};

TEST_F(Fill_mem_test, PresetLimitStartsBelowTheRamAddressLimit)
{
  EXPECT_EQ(saved_mem_end, 0xBD000000ULL);
  EXPECT_LT(addr(24), saved_mem_end) << "simulated RAM lies above mem_end";
}

TEST_F(Fill_mem_test, FillsTheGapsBetweenOccupiedPages)
{
  // RAM of 16 pages (pages 1 to 16 of sim); occupied: its first page and
  // its ninth and tenth, plus entries outside this RAM on either side.
  add_ram(addr(1), addr(17) - 1);
  occupy(addr(0, 0x100), addr(0, 0x1ff));
  occupy(addr(1), addr(2) - 1);
  occupy(addr(9), addr(11) - 1);
  occupy(addr(18), addr(19) - 1);

  EXPECT_EQ(fill(0xAA), preset_line(addr(2), addr(9) - 1, 0xaa)
                        + preset_line(addr(11), addr(17) - 1, 0xaa));
  expect_bytes(addr(0), addr(2) - 1, Old);
  expect_bytes(addr(2), addr(9) - 1, 0xAA);
  expect_bytes(addr(9), addr(11) - 1, Old);
  expect_bytes(addr(11), addr(17) - 1, 0xAA);
  expect_bytes(addr(17), addr(24) - 1, Old);
}

TEST_F(Fill_mem_test, RegionStoredInFrontOfTheOneContainingItIsNoGap)
{
  // The CPU parking code's region lies inside the loader's and, added with
  // overlap permission, is stored in front of it: the loader's own bytes
  // below the inner region must not count as free.
  add_ram(addr(1), addr(9) - 1);
  occupy(addr(4), addr(7) - 1);
  regions.add(Region(addr(5, 0x100), addr(5, 0x1ff), ".inner", Region::Root),
              true);
  ASSERT_EQ(regions.begin()->name(), std::string(".inner"));

  EXPECT_EQ(fill(0xAA), preset_line(addr(1), addr(4) - 1, 0xaa)
                        + preset_line(addr(7), addr(9) - 1, 0xaa));
  expect_bytes(addr(4), addr(7) - 1, Old);
}

TEST_F(Fill_mem_test, GapsAtUnalignedEdgesAndAcrossRamEntries)
{
  // A region reaching into the RAM from below, one ending exactly at its
  // end, a second RAM entry whose first byte only is occupied.
  add_ram(addr(2, 0x10), addr(6, 0x7ff));
  add_ram(addr(8), addr(9) - 1);
  occupy(addr(1), addr(3, 0x3ff));
  occupy(addr(4, 0x20), addr(4, 0x2f));
  occupy(addr(5), addr(6, 0x7ff));
  occupy(addr(7, 0x800), addr(8));

  EXPECT_EQ(fill(0x00),
            preset_line(addr(3, 0x400), addr(4, 0x1f), 0)
            + preset_line(addr(4, 0x30), addr(5) - 1, 0)
            + preset_line(addr(8, 1), addr(9) - 1, 0));
  expect_bytes(addr(0), addr(3, 0x3ff), Old);
  expect_bytes(addr(3, 0x400), addr(4, 0x1f), 0);
  expect_bytes(addr(4, 0x20), addr(4, 0x2f), Old);
  expect_bytes(addr(4, 0x30), addr(5) - 1, 0);
  expect_bytes(addr(5), addr(8), Old);
  expect_bytes(addr(8, 1), addr(9) - 1, 0);
  expect_bytes(addr(9), addr(24) - 1, Old);
}

TEST_F(Fill_mem_test, StopsAtMemEnd)
{
  mem_end = addr(7, 0x7ff);
  add_ram(addr(1), addr(3) - 1);          // below the limit: all of it
  add_ram(addr(5), addr(9) - 1);          // reaches beyond: cut
  add_ram(addr(12), addr(13) - 1);        // wholly above: skipped
  occupy(addr(6), addr(7) - 1);

  EXPECT_EQ(fill(0x11), preset_line(addr(1), addr(3) - 1, 0x11)
                        + preset_line(addr(5), addr(6) - 1, 0x11)
                        + preset_line(addr(7), addr(7, 0x7ff), 0x11));
  expect_bytes(addr(1), addr(3) - 1, 0x11);
  expect_bytes(addr(7), addr(7, 0x7ff), 0x11);
  expect_bytes(addr(7, 0x800), addr(24) - 1, Old);
}

TEST_F(Fill_mem_test, RamEntryAtMemEnd)
{
  add_ram(addr(3, 0x10), addr(3, 0x7ff));

  mem_end = addr(3, 0x10);
  EXPECT_EQ(fill(0x22), preset_line(addr(3, 0x10), addr(3, 0x10), 0x22));
  expect_bytes(addr(0), addr(3, 0x0f), Old);
  expect_bytes(addr(3, 0x10), addr(3, 0x10), 0x22);
  expect_bytes(addr(3, 0x11), addr(24) - 1, Old);

  // One byte lower, the entry begins above the limit.
  memset(sim, Old, sizeof(sim));
  mem_end = addr(3, 0x0f);
  EXPECT_EQ(fill(0x22), "");
  expect_bytes(addr(0), addr(24) - 1, Old);
}

TEST_F(Fill_mem_test, CoveredRamIsLeftAlone)
{
  struct Case
  {
    char const *what;
    unsigned long occupied[3][2];
    unsigned n;
  };
  Case const cases[] = {
    { "one region larger than the RAM", { { addr(1), addr(8) - 1 } }, 1 },
    { "adjacent regions exactly covering it",
      { { addr(2), addr(3, 0x7ff) }, { addr(3, 0x800), addr(5) - 1 },
        { addr(5), addr(7) - 1 } }, 3 },
  };

  for (Case const &c : cases)
    {
      SetUp();
      add_ram(addr(2), addr(7) - 1);
      for (unsigned i = 0; i < c.n; ++i)
        occupy(c.occupied[i][0], c.occupied[i][1]);
      EXPECT_EQ(fill(0xAA), "") << c.what;
      expect_bytes(addr(0), addr(24) - 1, Old);
    }
}

TEST_F(Fill_mem_test, VerboseMemsetFillsTheInclusiveRange)
{
  EXPECT_EQ(capture_stdout([] { verbose_memset(addr(2, 5), addr(2, 5), 0x7f); }),
            preset_line(addr(2, 5), addr(2, 5), 0x7f));
  expect_bytes(addr(2, 4), addr(2, 4), Old);
  expect_bytes(addr(2, 5), addr(2, 5), 0x7f);
  expect_bytes(addr(2, 6), addr(2, 6), Old);
}

TEST_F(Fill_mem_test, VerboseMemsetAssertsOnReversedRange)
{
  std::string out = expect_reboot([] {
    verbose_memset(addr(2, 1), addr(2, 0), 0x7f);
  });
  EXPECT_NE(out.find(": verbose_memset: Assertion `begin <= end' failed.\n"
                     "Assertion\n"),
            std::string::npos)
    << out;
  EXPECT_EQ(out.find("Presetting"), std::string::npos) << out;
  expect_bytes(addr(0), addr(24) - 1, Old);
}

} // namespace

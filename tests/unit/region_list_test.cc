/*
 * Exercises a list of address regions kept in an array that the caller supplies: adding with
 * overlap checks and limits, cutting, removing, merging, dumping and searching for free space. The
 * fixture binds the list to eight slots, and the table-driven tests call init() again for each
 * case, which empties it. A refused add() ends in a panic; expect_reboot() returns the printed
 * text, and the test then goes on to inspect the same list. The closing tests fill the global list
 * to its 300 entries to see what happens on overflow.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "region.h"
#include "test_platform.h"

using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::HasSubstr;
using testing::StartsWith;

namespace {

// Both bounds are inclusive, so (16, 31) stands for 16 bytes.
typedef std::pair<unsigned long long, unsigned long long> Bounds;
typedef std::vector<Bounds> Layout;

// Copies the bounds in stored order without sorting, so a misplaced entry shows up in a
// comparison. Names and types are not part of the result and need checks of their own.
Layout layout(Region_list const &l)
{
  Layout v;
  for (Region const *r = l.begin(); r != l.end(); ++r)
    v.push_back(Bounds(r->begin(), r->end()));
  return v;
}

// Entries lie next to each other in the array, so the pointer difference is the number of regions.
size_t count(Region_list const &l) { return l.end() - l.begin(); }

class Region_list_test : public testing::Test
{
protected:
  void SetUp() override { list.init(store, "test"); }

  // Adds in the order given, which lets a case hand over unsorted regions. The entries get the
  // default name and type.
  void add_all(Layout const &regions, bool may_overlap = false)
  {
    for (Bounds const &b : regions)
      list.add(Region(b.first, b.second), may_overlap);
  }

  // Backing storage for the list, which begins at its first slot. The fullest test adds six
  // entries.
  Region store[8];
  Region_list list;
  // An unexpected panic then fails the test instead of spinning.
  Test_platform platform;
  // Has to follow platform, since members are constructed in declaration order and this one takes
  // its address.
  Platform_scope scope{&platform};
};

TEST_F(Region_list_test, InitStartsEmpty)
{
  EXPECT_EQ(list.begin(), store);
  EXPECT_EQ(list.end(), store);
  EXPECT_STREQ(list.name(), "test");
}

TEST_F(Region_list_test, KeepsAddressOrder)
{
  // The orders make add() insert in the middle, at the front, on both sides of an entry, and at
  // the end.
  Layout const insertion_orders[] = {
    { { 16, 31 }, { 48, 63 }, { 32, 47 } },
    { { 48, 63 }, { 32, 47 }, { 16, 31 } },
    { { 32, 47 }, { 16, 31 }, { 48, 63 } },
    { { 16, 31 }, { 32, 47 }, { 48, 63 } },
  };
  for (Layout const &order : insertion_orders)
    {
      // Without emptying the list, the second order would overlap the regions left by the first
      // and panic.
      list.init(store, "test");
      add_all(order);
      EXPECT_THAT(layout(list), ElementsAre(Bounds(16, 31), Bounds(32, 47),
                                            Bounds(48, 63)))
        << order[0].first << " " << order[1].first << " " << order[2].first;
    }
}

TEST_F(Region_list_test, RefusesOverlapWithReportAndDump)
{
  list.add(Region(24, 39, ".held", Region::Boot));
  std::string out = expect_reboot([&] {
    list.add(Region(16, 31, ".new", Region::Root));
  });
  // Bounds and size are in hex: 24 to 39 prints as 18 to 27 with size 10. The dump lists just the
  // held region, because the check comes before anything is stored, and the names appear without
  // their leading dot.
  EXPECT_EQ(out,
            "  New region for list test:\t"
            "    [       10,        1f] {       10} Root   new\n"
            "  overlaps with:         \t"
            "    [       18,        27] {       10} Boot   held\n"
            "Regions of list 'test'\n"
            "    [       18,        27] {       10} Boot   held\n"
            "region overlap\n"
            "\n\x1b[1mKey press reboots...\x1b[m\n"
            "Rebooting.\n\n");
  EXPECT_THAT(layout(list), ElementsAre(Bounds(24, 39)));
}

TEST_F(Region_list_test, FindsEveryKindOfOverlap)
{
  // existing_hit is the entry that the report has to name. Where the new region covers both
  // entries, as 0 to 100 does, that is the lower one.
  struct Case { Bounds added; Bounds existing_hit; };
  Case const cases[] = {
    { { 16, 16 + 8 }, { 20, 31 } },   // reaches into the lower entry
    { { 31, 40 }, { 20, 31 } },       // shares the last byte
    { { 32, 48 }, { 48, 63 } },       // fits the gap but for one byte
    { { 40, 50 }, { 48, 63 } },
    { { 0, 100 }, { 20, 31 } },       // covers everything
    { { 50, 55 }, { 48, 63 } },       // lies inside an entry
  };
  for (Case const &c : cases)
    {
      list.init(store, "test");
      // Leaves a gap from 32 to 47. A region from 32 to 48 therefore collides on the single byte
      // 48.
      add_all({ { 20, 31 }, { 48, 63 } });
      std::string out = expect_reboot([&] {
        list.add(Region(c.added.first, c.added.second));
      });
      char hit[64];
      // Builds the expected line with the same nine-column hex format as the report, so 20 appears
      // as 14 padded on the left.
      snprintf(hit, sizeof hit, "overlaps with:         \t    [%9llx, %9llx]",
               c.existing_hit.first, c.existing_hit.second);
      EXPECT_THAT(out, HasSubstr(hit)) << c.added.first;
      EXPECT_THAT(out, HasSubstr("region overlap\n")) << c.added.first;
      EXPECT_EQ(count(list), 2u);
    }
}

TEST_F(Region_list_test, OverlapPermittedGoesInFrontOfTheEntry)
{
  list.add(Region(24, 39));
  // With overlap permitted the same kind of collision produces no output and no panic.
  EXPECT_EQ(capture_stdout([&] { list.add(Region(16, 31), true); }), "");
  EXPECT_THAT(layout(list), ElementsAre(Bounds(16, 31), Bounds(24, 39)));

  list.init(store, "test");
  list.add(Region(16, 63, ".outer"));
  list.add(Region(32, 47, ".inner"), true);
  // The inner region comes first although it begins higher: a permitted overlap is placed before
  // the entry it hits. Code that walks such a list cannot count on ascending begins.
  EXPECT_THAT(layout(list), ElementsAre(Bounds(32, 47), Bounds(16, 63)));
  // The dump sorts by begin without touching the list.
  EXPECT_EQ(capture_stdout([&] { list.dump(); }),
            "Regions of list 'test'\n"
            "    [       10,        3f] {       30} Gap    outer\n"
            "    [       20,        2f] {       10} Gap    inner\n");
  EXPECT_THAT(layout(list), ElementsAre(Bounds(32, 47), Bounds(16, 63)));
}

TEST_F(Region_list_test, DumpPrintsAllEntriesOnEqualBegins)
{
  list.add(Region(0x40, 0x4f, ".c"));
  list.add(Region(0x20, 0x3f, ".b"), true);
  // Begins at the same address as .b and overlaps it, so it goes in front of it.
  list.add(Region(0x20, 0x2f, ".a"), true);
  EXPECT_THAT(layout(list), ElementsAre(Bounds(0x20, 0x2f), Bounds(0x20, 0x3f),
                                        Bounds(0x40, 0x4f)));
  EXPECT_EQ(capture_stdout([&] { list.dump(); }),
            "Regions of list 'test'\n"
            "    [       20,        2f] {       10} Gap    a\n"
            "    [       40,        4f] {       10} Gap    c\n"
            "    [       40,        4f] {       10} Gap    c\n");

  list.init(store, "empty");
  EXPECT_EQ(capture_stdout([&] { list.dump(); }),
            "Regions of list 'empty'\n");
}

// A one-byte module or segment is memory like any other: it is reserved,
// so that nothing is placed over it and the kernel is not told it is free.
TEST_F(Region_list_test, OneByteRegionsAreStoredAndReserve)
{
  EXPECT_EQ(capture_stdout([&] {
              list.add(Region(5, 5));
              list.add(Region(0x1000, 0x1000), true);
            }),
            "");
  EXPECT_THAT(layout(list), ElementsAre(Bounds(5, 5), Bounds(0x1000, 0x1000)));

  // Touches the stored one-byte entry at its first address only, which is enough for a refusal.
  std::string out = expect_reboot([&] { list.add(Region(0x1000, 0x1fff)); });
  EXPECT_NE(out.find("region overlap"), std::string::npos) << out;
}

TEST_F(Region_list_test, InvalidRegionIsWarnedAboutAndNotStored)
{
  // Bounds 0 and 0 mark a region as invalid, so a single byte at address 0 cannot be expressed.
  // The region 0 to 1 below is accepted.
  EXPECT_EQ(capture_stdout([&] { list.add(Region(0, 0)); }),
            "  WARNING: trying to add invalid region to test list.\n");
  EXPECT_EQ(count(list), 0u);

  list.add(Region(0, 1));
  EXPECT_THAT(layout(list), ElementsAre(Bounds(0, 1)));
}

TEST_F(Region_list_test, AddressLimitCutsAndDrops)
{
  // The third argument limits the total size and is left wide open here; the fourth limits the
  // address. 0xbd000000 is 3024 MB, and the limit is exclusive, so 0xbcffffff is the last byte
  // that may be kept.
  list.init(store, "RAM", ~0ULL, 0xbd000000);

  EXPECT_EQ(capture_stdout([&] {
              list.add(Region(0xbc000000, 0xbdffffff, ".ram", Region::Ram));
            }),
            "  Limiting 'RAM' region   [ bc000000,  bdffffff] {  2000000}"
            " to   [ bc000000,  bcffffff] {  1000000}"
            " due to 3024 MB address limit\n");
  EXPECT_EQ(capture_stdout([&] {
              list.add(Region(0xbd000000, 0xbdffffff, ".ram", Region::Ram));
            }),
            "  Dropping 'RAM' region   [ bd000000,  bdffffff] {  1000000}"
            " due to 3024 MB address limit\n");
  // Lies above 4 GiB, and its low 32 bits are zero. It is dropped only if the comparison uses the
  // full 64-bit begin.
  EXPECT_EQ(capture_stdout([&] {
              list.add(Region(0x100000000ULL, 0x13fffffffULL));
            }),
            "  Dropping 'RAM' region   [100000000, 13fffffff] { 40000000}"
            " due to 3024 MB address limit\n");
  // Ending one byte below the limit is within it.
  EXPECT_EQ(capture_stdout([&] {
              list.add(Region(0x1000, 0xbbffffff, ".ram", Region::Ram));
            }),
            "");

  // The region added last comes first. It ends right below 0xbc000000, and adjacent regions are
  // neither an overlap nor merged by add().
  EXPECT_THAT(layout(list), ElementsAre(Bounds(0x1000, 0xbbffffff),
                                        Bounds(0xbc000000, 0xbcffffff)));
  // Entry 1 is the one that was cut, so this shows that cutting keeps the type.
  EXPECT_EQ(list.begin()[1].type(), Region::Ram);
}

TEST_F(Region_list_test, SizeLimitCutsAndDrops)
{
  unsigned long const mb = 1 << 20;
  // Limits the sum of the sizes to 64 MB and leaves addresses free. After 60 MB just 4 MB remain,
  // so the 16 MB region shrinks to 0x400000 bytes, and the next one finds nothing left and is
  // dropped.
  list.init(store, "RAM", 64ULL * mb, ~0ULL);

  EXPECT_EQ(capture_stdout([&] {
              list.add(Region::start_size(0ULL, 60 * mb));
            }),
            "");
  EXPECT_EQ(capture_stdout([&] {
              list.add(Region::start_size(0x10000000, 16 * mb));
            }),
            "  Limiting 'RAM' region   [ 10000000,  10ffffff] {  1000000}"
            " to   [ 10000000,  103fffff] {   400000}"
            " due to 64 MB size limit\n");
  EXPECT_EQ(capture_stdout([&] {
              list.add(Region::start_size(0x20000000, 1 * mb));
            }),
            "  Dropping 'RAM' region   [ 20000000,  200fffff] {   100000}"
            " due to 64 MB size limit\n");
  EXPECT_THAT(layout(list), ElementsAre(Bounds(0, 60 * mb - 1),
                                        Bounds(0x10000000, 0x103fffff)));
}

TEST_F(Region_list_test, CutsFreeNoRoomUnderTheSizeLimit)
{
  unsigned long const mb = 1 << 20;
  list.init(store, "RAM", 64ULL * mb, ~0ULL);

  // Exactly reaching the limit is no cut.
  EXPECT_EQ(capture_stdout([&] {
              list.add(Region::start_size(0ULL, 64 * mb));
            }),
            "");
  // Takes half of the stored memory out again. The next add() is still dropped, because the size
  // limit counts what was added before and not what the list holds now.
  ASSERT_TRUE(list.sub(Region::start_size(32 * mb, 32 * mb)));
  EXPECT_THAT(capture_stdout([&] {
                list.add(Region::start_size(0x10000000, mb));
              }),
              StartsWith("  Dropping 'RAM' region "));
  EXPECT_THAT(layout(list), ElementsAre(Bounds(0, 32 * mb - 1)));
}

TEST_F(Region_list_test, BothLimitsApplyInTurn)
{
  unsigned long const mb = 1 << 20;
  // The address limit is applied first: it cuts 0xc00000 to 0x17fffff down to 4 MB ending at
  // 0xffffff. The size limit then halves that result to 2 MB, ending at 0xdfffff. Each step prints
  // its own line, the second starting from the bounds the first produced.
  list.init(store, "RAM", 2ULL * mb, 0x1000000);
  EXPECT_EQ(capture_stdout([&] {
              list.add(Region(0xc00000, 0x17fffff));
            }),
            "  Limiting 'RAM' region   [   c00000,   17fffff] {   c00000}"
            " to   [   c00000,    ffffff] {   400000}"
            " due to 16 MB address limit\n"
            "  Limiting 'RAM' region   [   c00000,    ffffff] {   400000}"
            " to   [   c00000,    dfffff] {   200000}"
            " due to 2 MB size limit\n");
  EXPECT_THAT(layout(list), ElementsAre(Bounds(0xc00000, 0xdfffff)));
}

TEST_F(Region_list_test, SubCutsOutOfOneEntry)
{
  struct Case { Bounds entry; Bounds cut; Layout after; };
  // In turn the cut hits the middle, the whole entry, its front and its tail. A cut in the middle
  // leaves two entries and so takes one more slot.
  Case const cases[] = {
    { { 16, 63 }, { 32, 47 }, { { 16, 31 }, { 48, 63 } } },
    { { 32, 47 }, { 32, 47 }, {} },
    { { 32, 63 }, { 32, 47 }, { { 48, 63 } } },
    { { 16, 47 }, { 32, 47 }, { { 16, 31 } } },
  };
  // One array shared by all cases, so that the check below can compare the name by pointer.
  static char const name[] = "rom/app";
  for (Case const &c : cases)
    {
      list.init(store, "test");
      // A bystander behind the entry being cut. It must move up when the entry splits, move down
      // when it vanishes, and keep its bounds either way.
      list.add(Region(0x100, 0x1ff));
      list.add(Region(c.entry.first, c.entry.second, name, Region::Root, 7));
      EXPECT_TRUE(list.sub(Region(c.cut.first, c.cut.second)));

      Layout expected = c.after;
      expected.push_back(Bounds(0x100, 0x1ff));
      EXPECT_THAT(layout(list), ElementsAreArray(expected))
        << c.entry.first << "-" << c.entry.second;
      // Stops before the bystander, which has neither this name nor this type. When the whole
      // entry was cut, the loop body does not run.
      for (Region const *r = list.begin(); r + 1 != list.end(); ++r)
        {
          EXPECT_EQ(r->name(), name);
          EXPECT_EQ(r->type(), Region::Root);
          EXPECT_EQ(r->sub_type(), 7);
        }
    }
}

TEST_F(Region_list_test, SubWithoutContainingEntryChangesNothing)
{
  add_all({ { 16, 31 }, { 32, 47 } });
  Layout before = layout(list);
  // The two entries together cover 24 to 40, but neither does so alone, and sub() works on a
  // single containing entry.
  EXPECT_FALSE(list.sub(Region(24, 40)));
  EXPECT_FALSE(list.sub(Region(100, 200)));
  EXPECT_EQ(layout(list), before);
}

TEST_F(Region_list_test, RemoveShiftsLaterEntriesDown)
{
  add_all({ { 16, 31 }, { 32, 47 }, { 48, 63 } });
  // The returned pointer is the slot that was freed, now holding the entry that followed. A loop
  // that removes entries must look at that slot again instead of advancing; after removing the
  // last entry it equals end().
  Region *next = list.remove(list.begin() + 1);
  EXPECT_EQ(next, list.begin() + 1);
  EXPECT_EQ(next->begin(), 48u);
  Region *last = list.remove(list.begin() + 1);
  EXPECT_EQ(last, list.end());
  EXPECT_THAT(layout(list), ElementsAre(Bounds(16, 31)));
}

TEST_F(Region_list_test, OptimizeMergesSameKindOnAdjacentPages)
{
  static char const name_a[] = "mod";
  // Same text as name_a but a different array. The "equal texts" case shows that merging compares
  // name pointers, not characters.
  static char const name_b[] = "mod";
  struct Case
  {
    char const *what;
    Region first, second;
    bool merged;
  };
  // Two regions of one kind merge when the second begins on the page where the first ends or on
  // the next one, with pages of 0x1000 bytes. An end of 0x1010 lies on page 1 and a begin of
  // 0x2800 on page 2, so they merge and the unused bytes between them become part of the result.
  // An end of 0x1fff and a begin of 0x3000 are two pages apart and stay separate.
  Case const cases[] = {
    { "next page start", Region(0x1000, 0x1fff, name_a), Region(0x2000, 0x2fff, name_a), true },
    { "inside next page", Region(0x1000, 0x1fff, name_a), Region(0x2abc, 0x2fff, name_a), true },
    { "same page", Region(0x1000, 0x1010, name_a), Region(0x1800, 0x1900, name_a), true },
    { "page after the end's page", Region(0x1000, 0x1010, name_a), Region(0x2800, 0x2900, name_a), true },
    { "two pages on", Region(0x1000, 0x1fff, name_a), Region(0x3000, 0x3fff, name_a), false },
    { "equal texts", Region(0x1000, 0x1fff, name_a), Region(0x2000, 0x2fff, name_b), false },
    { "sub-type", Region(0x1000, 0x1fff, name_a, Region::Root, 1), Region(0x2000, 0x2fff, name_a, Region::Root, 2), false },
    { "type", Region(0x1000, 0x1fff, name_a, Region::Root), Region(0x2000, 0x2fff, name_a, Region::Boot), false },
    { "low 32 bits", Region(0x100000000ULL, 0x100000fffULL, name_a), Region(0x100001000ULL, 0x100001fffULL, name_a), true },
    { "high bits ignored", Region(0x0, 0xfff, name_a), Region(0x100000800ULL, 0x100000fffULL, name_a), true },
  };
  for (Case const &c : cases)
    {
      list.init(store, "test");
      list.add(c.first);
      list.add(c.second);
      list.optimize();
      if (c.merged)
        EXPECT_THAT(layout(list),
                    ElementsAre(Bounds(c.first.begin(), c.second.end())))
          << c.what;
      else
        EXPECT_EQ(count(list), 2u) << c.what;
    }
}

TEST_F(Region_list_test, OptimizeCollapsesRuns)
{
  static char const mod[] = "mod";
  list.add(Region(0x1000, 0x1fff, mod));
  list.add(Region(0x2000, 0x2fff, mod));
  list.add(Region(0x3000, 0x37ff, mod));
  list.add(Region(0x5000, 0x5fff, mod));
  list.add(Region(0x6000, 0x6fff, mod));
  list.add(Region(0x7000, 0x7fff, ".other"));
  // One call has to fold whole runs, not just pairs. The first run ends on page 3 and the next
  // begins on page 5, so they stay apart; the last region is adjacent but has another name.
  list.optimize();
  EXPECT_THAT(layout(list), ElementsAre(Bounds(0x1000, 0x37ff),
                                        Bounds(0x5000, 0x6fff),
                                        Bounds(0x7000, 0x7fff)));
}

// One search for free space, used for both directions. The search bounds are inclusive.
struct Free_case
{
  char const *what;
  Layout occupied;
  Bounds search;
  unsigned long long size;
  // Given as a power of two: 12 asks for multiples of 0x1000, 16 for 0x10000, and 0 accepts any
  // byte.
  unsigned align;
  // Start address of the block found; 0 means that nothing fits.
  unsigned long long expected;
};

TEST_F(Region_list_test, FindFreeIsFirstFitFromBelow)
{
  // In "small gap skipped" the hole from 0x2000 to 0x27ff has 0x800 bytes, too few for 0x1000, so
  // the search moves past the next entry to 0x4000. In "one byte short" 0x1000 to 0x1ffe holds
  // 0xfff bytes, so the result is 0.
  Free_case const cases[] = {
    { "first two pages taken", { { 0, 0x1fff } }, { 0, 0xffffffff }, 0x1000, 12, 0x2000 },
    { "middle to middle", { { 0x800, 0x17ff } }, { 0, 0xffffffff }, 0x1000, 12, 0x2000 },
    { "aligned up from the search begin", {}, { 8, 0xffffffff }, 0x1000, 12, 0x1000 },
    { "small gap skipped", { { 0x1000, 0x1fff }, { 0x2800, 0x3fff } }, { 0x1000, 0xffffffff }, 0x1000, 12, 0x4000 },
    { "gap that fits", { { 0x1000, 0x1fff }, { 0x3000, 0x3fff } }, { 0x1000, 0xffffffff }, 0x1000, 12, 0x2000 },
    { "larger alignment", { { 0x1000, 0x1fff } }, { 0x1000, 0xffffffff }, 0x1000, 16, 0x10000 },
    { "byte alignment", { { 0x1000, 0x1002 } }, { 0x1000, 0xffffffff }, 3, 0, 0x1003 },
    { "ends on the search end", {}, { 0x1000, 0x1fff }, 0x1000, 12, 0x1000 },
    { "one byte short", {}, { 0x1000, 0x1ffe }, 0x1000, 12, 0 },
    { "all taken", { { 0x1000, 0x4fff } }, { 0x1000, 0x4fff }, 0x1000, 12, 0 },
    { "above 4 GiB", { { 0x100000000ULL, 0x100000fffULL } }, { 0x100000000ULL, 0x1ffffffffULL }, 0x1000, 12, 0x100001000ULL },
  };
  for (Free_case const &c : cases)
    {
      list.init(store, "test");
      add_all(c.occupied);
      EXPECT_EQ(list.find_free(Region(c.search.first, c.search.second),
                               c.size, c.align),
                c.expected)
        << c.what;
    }
}

TEST_F(Region_list_test, FindFreeRevIsFirstFitFromAbove)
{
  // The block must fit as a whole after its start is aligned down. With the search ending at
  // 0x4ffe, a block at 0x4000 would need byte 0x4fff, so 0x3000 is the answer. In "small gap
  // skipped" 0x2800 to 0x37ff is large enough, but contains no aligned block.
  Free_case const cases[] = {
    { "last page taken", { { 0x3000, 0x3fff } }, { 0x1000, 0x3fff }, 0x1000, 12, 0x2000 },
    { "empty", {}, { 0x1000, 0x4fff }, 0x1000, 12, 0x4000 },
    { "unaligned end", {}, { 0x1000, 0x4ffe }, 0x1000, 12, 0x3000 },
    { "small gap skipped", { { 0x3800, 0x3fff }, { 0x1000, 0x27ff } }, { 0x1000, 0x3fff }, 0x1000, 12, 0 },
    { "gap below", { { 0x3800, 0x3fff }, { 0x1000, 0x17ff } }, { 0x1000, 0x3fff }, 0x1000, 12, 0x2000 },
    { "starts on the search begin", { { 0x2000, 0x2fff } }, { 0x1000, 0x2fff }, 0x1000, 12, 0x1000 },
    { "aligned below the begin", {}, { 0x1800, 0x2fff }, 0x1000, 12, 0x2000 },
    { "all taken", { { 0x1000, 0x4fff } }, { 0x1000, 0x4fff }, 0x1000, 12, 0 },
    // An entry at address 0 must not make the search wrap to the top.
    { "entry at 0", { { 0, 0x17ff } }, { 8, 0x1fff }, 0x1000, 12, 0 },
    { "search smaller than size", {}, { 8, 0x7ff }, 0x1000, 12, 0 },
    { "entry near 0", { { 0x10, 0x17ff } }, { 8, 0x1fff }, 0x1000, 12, 0 },
  };
  for (Free_case const &c : cases)
    {
      list.init(store, "test");
      add_all(c.occupied);
      EXPECT_EQ(list.find_free_rev(Region(c.search.first, c.search.second),
                                   c.size, c.align),
                c.expected)
        << c.what;
    }
}

// The global list, with its full capacity of 300 entries.
class Regions_capacity_test : public testing::Test
{
protected:
  // The list is global and keeps its entries between tests, so each test has to empty it first.
  void SetUp() override { regions.init(__regs, "regions"); }

  Test_platform platform;
  Platform_scope scope{&platform};

  // 299 entries that cannot merge: each two pages apart from the next.
  void fill_unmergeable(unsigned n)
  {
    // Regions of 0x1000 bytes placed 0x3000 apart. Even the 300th begins at 0x481000, far below
    // the addresses from 0x10000000 up that the tests add afterwards.
    for (unsigned i = 0; i < n; ++i)
      regions.add(Region::start_size(0x100000 + i * 0x3000ULL, 0x1000,
                                     ".r", Region::Boot));
  }
};

TEST_F(Regions_capacity_test, OverflowPanicsWhenNothingMerges)
{
  fill_unmergeable(300);
  ASSERT_EQ(count(regions), 300u);
  std::string out = expect_reboot([] {
    regions.add(Region::start_size(0x10000000, 0x1000, ".r", Region::Boot));
  });
  EXPECT_EQ(out, "Kelvarine: add_nolimitcheck: Region overflow\n\n"
                 "\n\x1b[1mKey press reboots...\x1b[m\n"
                 "Rebooting.\n\n");
  // The refused region has not replaced or pushed out an entry.
  EXPECT_EQ(count(regions), 300u);
}

TEST_F(Regions_capacity_test, OverflowMergesToMakeRoom)
{
  // Leaves two slots for a pair of adjacent regions of the same kind, the one place in the full
  // list where a merge is possible.
  fill_unmergeable(298);
  regions.add(Region::start_size(0x10000000, 0x1000, ".r", Region::Boot));
  regions.add(Region::start_size(0x10001000, 0x1000, ".r", Region::Boot));
  ASSERT_EQ(count(regions), 300u);

  regions.add(Region::start_size(0x20000000, 0x1000, ".r", Region::Boot));
  // Merging the pair brings the list to 299 entries, and the new region fills it up to 300 again.
  EXPECT_EQ(count(regions), 300u);
  EXPECT_EQ(regions.end()[-2].begin(), 0x10000000u);
  EXPECT_EQ(regions.end()[-2].end(), 0x10001fffu);
  EXPECT_EQ(regions.end()[-1].begin(), 0x20000000u);
}

}

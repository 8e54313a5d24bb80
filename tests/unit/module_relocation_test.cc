// Module relocation on simulated memory: the free-area choice, the split
// and move order, the data of every module, the zero fill, the final
// regions, the failure reports and the sorter.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "boot_modules.h"
#include "mod_sorter.h"
#include "sim_memory.h"
#include "test_platform.h"

namespace {

// A registry over plain module descriptions; moves are recorded.
class Fake_modules : public Boot_modules
{
public:
  // Shared by both sides: the relocation code reads the modules from here through module(), and
  // move_module() writes the new addresses back, so a test can check final places and bytes
  // through the same entries.
  std::vector<Module> mods;
  // Indices in the order the moves finished. An index is added after _move_module() has returned,
  // so a refused move leaves no entry.
  std::vector<unsigned> moved;

  void reserve() override {}
  // at() throws on an index outside the table, so a wrong index shows up as a test failure instead
  // of a stray read.
  Module module(unsigned i, bool) const override { return mods.at(i); }
  unsigned num_modules() const override { return mods.size(); }
  qzutil_qzmod_info *construct_mbi(unsigned long,
                                   Internal_module_list const &) override
  { return nullptr; }
  int base_mod_idx(Mod_info_flags) override { return -1; }

  // Keeps the table in step with memory. The size is read before start changes, because the new
  // end is computed from it; the index keeps its meaning, as entries are updated in place and not
  // reordered.
  void move_module(unsigned i, void *dest) override
  {
    Module &m = mods.at(i);
    unsigned long size = m.size();
    _move_module(i, dest, m.start, size);
    m.start = static_cast<char const *>(dest);
    m.end = m.start + size;
    moved.push_back(i);
  }

  // Reaches the copy step directly, without the table and without the search for a free area, so
  // that a test can name a target which move_modules() would not choose by itself.
  void move_one(unsigned i, void *dest, void const *src, unsigned long size)
  { _move_module(i, dest, src, size); }
};

// Byte i of module idx. The index term tells modules apart: byte 0 is 1 for module 0 and 42 for
// module 1. i * 7 alone repeats every 256 bytes, so a copy shifted by a page would look right; i
// >> 9 adds 8 per page, which makes byte 0x1000 of module 0 a 9 instead of a 1.
unsigned char pattern(unsigned idx, unsigned long i)
{ return (unsigned char)(idx * 41 + i * 7 + (i >> 9) + 1); }

// ofs counts from the start of the simulated memory. sim::at() turns it into a pointer for access,
// sim::addr() into the number used for regions and console text.
struct Placement { unsigned long ofs, size; };

class Relocation : public testing::Test
{
protected:
  Test_platform plat;
  // Declared behind plat because it takes its address; members are destroyed in reverse order, so
  // the scope ends while plat still exists.
  Platform_scope scope{&plat};
  Fake_modules fm;

  // Also called by hand at the start of each case in the table-driven tests. It does not touch fm,
  // so those loops clear the module table themselves.
  void SetUp() override
  {
    sim::reset();
    mod_sorter_end = mod_sorter;   // one relocation per boot, one per test
  }

  // Puts the modules into memory with their patterns and reserves them as
  // the image registry does.
  void place(std::vector<Placement> const &ps)
  {
    // The position in ps is both the table index and the pattern number, which is what lets
    // expect_intact() recognise a module after it has moved.
    for (unsigned i = 0; i < ps.size(); ++i)
      {
        char *p = sim::at(ps[i].ofs);
        for (unsigned long j = 0; j < ps[i].size; ++j)
          p[j] = pattern(i, j);
        // The end pointer is exclusive: it lies one byte behind the last pattern byte.
        fm.mods.push_back({p, p + ps[i].size, "mod"});
        regions.add(fm.mod_region(i, (unsigned long)p, ps[i].size));
      }
  }

  // Reads each module at its current start, so it holds before and after a move. Bytes of the
  // wrong module fail too, because the pattern depends on the index. It stops at the first bad
  // byte to keep a lost module from giving thousands of failures.
  void expect_intact()
  {
    for (unsigned i = 0; i < fm.mods.size(); ++i)
      {
        auto const &m = fm.mods[i];
        for (unsigned long j = 0; j < m.size(); ++j)
          if ((unsigned char)m.start[j] != pattern(i, j))
            {
              ADD_FAILURE() << "module " << i << " byte " << j;
              return;
            }
      }
  }

  std::string move(unsigned long modaddr_ofs)
  { return capture_stdout([&] { fm.move_modules(sim::addr(modaddr_ofs)); }); }
};

// Both ranges are printed with inclusive ends and the size in decimal: 0x100 bytes from 30000 read
// as 30000-300ff and [256]. The size must not be 0, or the printed end would lie before the start.
std::string move_line(unsigned i, unsigned long src, unsigned long dst,
                      unsigned long size)
{
  char b[120];
  snprintf(b, sizeof(b),
           "  moving module %02u { %lx-%lx } -> { %lx-%lx } [%lu]\n",
           i, src, src + size - 1, dst, dst + size - 1, size);
  return b;
}

TEST_F(Relocation, layouts_and_move_order)
{
  struct Case
  {
    char const *what;
    std::vector<Placement> mods;
    unsigned long modaddr;
    // Offset 0 cannot be reserved this way, as it means no reservation.
    unsigned long busy;               // a reserved page there, 0 for none
    unsigned long to;                 // expected start of the area
    std::vector<unsigned> order;      // expected move order (indices)
  };
  // Moves upward must run from the highest module down and moves downward from the lowest up, or a
  // copy could overwrite a source still waiting. In the first case the modules need 2, 1 and 1
  // pages and land at 0x100000, 0x102000 and 0x103000, with index 2 moved first. In the last case
  // three pages are needed; only page 0x2000 is free below the reservation, so the area starts at
  // 0x4000, and module 0 moves up while module 1 moves down.
  Case const cases[] = {
    { "area above all modules",
      { { 0x10000, 0x1800 }, { 0x20000, 0x1000 }, { 0x30000, 0x10 } },
      0x100000, 0, 0x100000, { 2, 1, 0 } },
    { "area below all modules",
      { { 0x400000, 0x1800 }, { 0x500000, 0x1000 }, { 0x600000, 0x10 } },
      0x1000, 0, 0x1000, { 0, 1, 2 } },
    { "area over the modules' own places",
      // Module 0 moves up by a page onto itself, 1 and 2 move down.
      { { 0x2000, 0x2800 }, { 0xa000, 0x1000 }, { 0xb000, 0x10 } },
      0x3000, 0, 0x3000, { 0, 1, 2 } },
    { "descending addresses in the table",
      { { 0x30000, 0x100 }, { 0x20000, 0x2001 }, { 0x10000, 0x1000 } },
      0x100000, 0, 0x100000, { 0, 1, 2 } },
    { "area behind a reservation, between the modules",
      { { 0x1000, 0x2000 }, { 0x8000, 0x1000 } },
      0x2000, 0x3000, 0x4000, { 0, 1 } },
  };

  for (Case const &c : cases)
    {
      SetUp();
      fm.mods.clear();
      fm.moved.clear();
      if (c.busy)
        regions.add(Region::start_size(sim::addr(c.busy), 0x1000, ".busy",
                                       Region::Kernel));
      place(c.mods);

      std::string out = move(c.modaddr);

      // Ascending by former start, back to back in pages from `to`.
      std::vector<unsigned> by_addr(c.mods.size());
      for (unsigned i = 0; i < by_addr.size(); ++i)
        by_addr[i] = i;
      // Compares the offsets of the case, since fm.mods already holds the new addresses here.
      std::stable_sort(by_addr.begin(), by_addr.end(),
                       [&](unsigned a, unsigned b)
                       { return c.mods[a].ofs < c.mods[b].ofs; });
      unsigned long at = sim::addr(c.to);
      for (unsigned i : by_addr)
        {
          EXPECT_EQ(at, (unsigned long)fm.mods[i].start) << c.what << " mod " << i;
          // Rounds up to whole pages: 0x1800 takes 0x2000 and 0x2001 takes 0x3000, while an exact
          // 0x1000 stays as it is.
          at += (c.mods[i].size + 0xfff) & ~0xfffUL;
        }

      EXPECT_EQ(c.order, fm.moved) << c.what;

      expect_intact();

      char head[80];
      snprintf(head, sizeof(head), "  Moving up to %u modules behind %lx\n",
               (unsigned)c.mods.size(), sim::addr(c.modaddr));
      // Position 0 means that the output begins with this heading. The move lines behind it are
      // compared in the next test.
      EXPECT_EQ(0u, out.find(head)) << c.what << "\n" << out;

      // The image reservations are gone; the new places are Root regions
      // of sub-type 7.
      for (Region *r = regions.begin(); r != regions.end(); ++r)
        if (r->name() == Boot_modules::Mod_reg)
          {
            EXPECT_EQ(Region::Root, r->type()) << c.what;
            EXPECT_EQ(7, r->sub_type()) << c.what;
          }
      for (auto const &m : fm.mods)
        {
          // Region ends are inclusive, hence the - 1. The lookup asks for one region that holds
          // the whole module, and the ASSERT leaves the test before a null result is used.
          Region *r = regions.contains(Region((unsigned long)m.start,
                                              (unsigned long)m.end - 1));
          ASSERT_NE(nullptr, r) << c.what;
          EXPECT_EQ(Boot_modules::Mod_reg, r->name()) << c.what;
        }
    }
}

TEST_F(Relocation, descending_table_moves_highest_first)
{
  // Index 0 lies highest; above the area it is moved first, and the
  // console shows every move with the physical addresses.
  place({ { 0x30000, 0x100 }, { 0x20000, 0x2001 } });
  std::string out = move(0x100000);
  EXPECT_EQ((std::vector<unsigned>{ 0, 1 }), fm.moved);
  std::string expected;
  char head[80];
  snprintf(head, sizeof(head), "  Moving up to 2 modules behind %lx\n",
           sim::addr(0x100000));
  // The 0x2001 bytes of index 1 take three pages from 0x100000, so index 0 goes to 0x103000
  // although it is moved first: places follow the old addresses upward, moves run downward.
  expected = head
             + move_line(0, sim::addr(0x30000), sim::addr(0x103000), 0x100)
             + move_line(1, sim::addr(0x20000), sim::addr(0x100000), 0x2001);
  EXPECT_EQ(expected, out);
  expect_intact();
}

TEST_F(Relocation, modules_already_in_place_are_not_copied)
{
  // The first module ends at 0x101800, which rounds up to 0x102000, where the second begins. Each
  // target therefore equals its source.
  place({ { 0x100000, 0x1800 }, { 0x102000, 0x1000 } });
  // A stale byte behind the first module must stay: nothing is written.
  sim::at(0x101800)[0] = 0x77;
  std::string out = move(0x100000);

  char head[80];
  snprintf(head, sizeof(head), "  Moving up to 2 modules behind %lx\n",
           sim::addr(0x100000));
  EXPECT_EQ(head, out);
  EXPECT_EQ(0x77, sim::at(0x101800)[0]);
  // Both places end up in one region, rounded up to the page end at 0x102fff. The count is
  // asserted first because the checks below read the first entry.
  ASSERT_EQ(1, regions.end() - regions.begin());
  EXPECT_EQ(sim::addr(0x100000), regions.begin()->begin());
  EXPECT_EQ(sim::addr(0x102fff), regions.begin()->end());
  EXPECT_EQ(Region::Root, regions.begin()->type());
}

TEST_F(Relocation, zero_fill_of_the_last_page)
{
  struct Case { unsigned long size; unsigned long zeros; };
  // The fill runs to the page end: 0x1001 bytes leave 0x2000 - 0x1001 = 0xfff to clear, 1 byte
  // leaves 0xfff, and a full page leaves none.
  static Case const cases[] = { { 0x1000, 0 }, { 0x1001, 0xfff }, { 1, 0xfff } };
  for (Case const &c : cases)
    {
      // Needed between the cases: the 0x1001-byte module writes into the page that the 1-byte case
      // expects untouched.
      SetUp();
      fm.mods.clear();
      place({ { 0x400000, c.size } });
      move(0x100000);
      char const *p = sim::at(0x100000);
      ASSERT_EQ(p, fm.mods[0].start);
      // Strings built with a length compare zero bytes as well; plain C strings would end at the
      // first one.
      EXPECT_EQ(std::string(c.zeros, '\0'), std::string(p + c.size, c.zeros))
        << c.size;
      // The next page is not touched.
      EXPECT_EQ('\xee', p[c.size + c.zeros]) << c.size;
    }
}

TEST_F(Relocation, no_free_area_exits)
{
  // The module lies below the limit and everything from the limit to the end of the memory is
  // reserved, so no three pages remain. The size in the message is hexadecimal, 3000.
  place({ { 0x100000, 0x3000 } });
  regions.add(Region(sim::addr(0x200000), sim::addr(sim::Size - 1), ".busy",
                     Region::Kernel));
  std::string out = expect_reboot([&] { fm.move_modules(sim::addr(0x200000)); });
  // Dumped as they were then: the module's reservation already dropped.
  EXPECT_EQ(1, regions.end() - regions.begin());
  // Taken after the failure and compared with what the failure printed, which works as long as the
  // exit leaves both lists alone.
  std::string dumps = capture_stdout([] { ram.dump(); regions.dump(); });

  char head[200];
  snprintf(head, sizeof(head),
           "  Moving up to 1 modules behind %lx\n"
           "fatal: could not find free RAM region for modules\n"
           "       need 3000 bytes above %lx\n",
           sim::addr(0x200000), sim::addr(0x200000));
  EXPECT_EQ(0u, out.find(std::string(head) + dumps)) << out;
}

TEST_F(Relocation, target_checks)
{
  place({ { 0x100000, 0x100 } });
  char const *src = fm.mods[0].start;

  // This address is used as it stands, without sim::addr(), and lies outside the simulated RAM.
  std::string out = expect_reboot([&] {
    fm.move_one(0, reinterpret_cast<void *>(0x10000000), src, 0x100);
  });
  EXPECT_NE(std::string::npos, out.find("Panic: Would move outside of RAM\n"))
    << out;

  Region busy = Region::start_size(sim::addr(0x300000), 0x1000, ".busy",
                                   Region::Kernel);
  // Added after the first half, so that the RAM check above is seen without any overlap.
  regions.add(busy);
  void *dest = sim::at(0x300000);
  std::string dump = capture_stdout([] { regions.dump(); });
  out = expect_reboot([&] { fm.move_one(0, dest, src, 0x100); });
  char line[100];
  snprintf(line, sizeof(line), "ERROR: module target [%p-%p) overlaps\n",
           dest, sim::at(0x3000ff));
  // The report names the region that is in the way first, then dumps the whole list.
  std::string vp = capture_stdout([&] { busy.vprint(); });
  EXPECT_NE(std::string::npos,
            out.find(line + vp + dump + "cannot move module\n")) << out;
  EXPECT_EQ('\xee', *sim::at(0x300000)) << "nothing copied";
}

// The whole target counts, not only its first byte.
TEST_F(Relocation, target_checks_cover_the_whole_target)
{
  place({ { 0x100000, 0x2000 } });
  char const *src = fm.mods[0].start;

  // First byte in RAM, the rest behind its end.
  void *last_page = sim::at(sim::Size - 0x1000);
  std::string out = expect_reboot([&] {
    fm.move_one(0, last_page, src, 0x2000);
  });
  EXPECT_NE(std::string::npos, out.find("Panic: Would move outside of RAM\n"))
    << out;
  // The page inside RAM must be untouched too: the check comes before the first byte is copied.
  EXPECT_EQ('\xee', *sim::at(sim::Size - 0x1000)) << "nothing copied";

  // First byte free, the second page reserved.
  Region busy = Region::start_size(sim::addr(0x301000), 0x1000, ".busy",
                                   Region::Kernel);
  // The reservation starts 0x1000 behind the target, so a check of the first byte or first page
  // alone would miss it.
  regions.add(busy);
  void *dest = sim::at(0x300000);
  out = expect_reboot([&] { fm.move_one(0, dest, src, 0x2000); });
  std::string vp = capture_stdout([&] { busy.vprint(); });
  EXPECT_NE(std::string::npos, out.find(vp)) << out;
  EXPECT_NE(std::string::npos, out.find("cannot move module\n")) << out;
  EXPECT_EQ('\xee', *sim::at(0x300000)) << "nothing copied";
}

// Sizes are rounded to pages in 64 bits: a size near 4 GiB must not round
// to nothing and have a few pages' area overwritten by 4 GiB of copy.
TEST_F(Relocation, sizes_near_4_gib_do_not_wrap)
{
  // Entered by hand and not through place(), which would write a pattern over the 4 GiB range that
  // no memory backs.
  char const *p = sim::at(0x100000);
  fm.mods.push_back({p, p + 0x1000, "small"});
  fm.mods.push_back({p + 0x1000, p + 0x1000 + 0xfffff001UL, "huge"});
  std::string out = expect_reboot([&] { fm.move_modules(sim::addr(0)); });
  // 0xfffff001 rounds up to 0x100000000, and the small module adds 0x1000. In 32 bits the large
  // one would round to 0 and leave a need of only 0x1000.
  EXPECT_NE(std::string::npos,
            out.find("fatal: could not find free RAM region for modules\n"
                     "       need 100001000 bytes above")) << out;
  EXPECT_TRUE(fm.moved.empty());
}

TEST(Mod_sorter, stable_insertion_and_capacity)
{
  // Static, because a member function of a local struct cannot use automatic variables of the
  // enclosing function.
  static unsigned const keys[] = { 30, 10, 20, 10, 30, 5 };
  struct By_key
  {
    bool operator () (unsigned l, unsigned r) const { return keys[l] < keys[r]; }
  };

  mod_sorter_end = mod_sorter;
  for (unsigned short i = 0; i < 6; ++i)
    mod_insert_sorted(i, By_key());
  // The keys in this order are 5, 10, 10, 20, 30, 30. Index 1 stays before 3 and 0 before 4: equal
  // keys keep the order of insertion.
  EXPECT_EQ((std::vector<unsigned short>{ 5, 1, 3, 2, 0, 4 }),
            std::vector<unsigned short>(mod_sorter, mod_sorter_end));

  // With a comparison that is false for every pair all entries tie, so the loop just fills the
  // sorter up to Max_mods.
  mod_sorter_end = mod_sorter;
  for (unsigned short i = 0; i < Max_mods; ++i)
    mod_insert_sorted(i, [](unsigned, unsigned) { return false; });
  std::string out = expect_reboot([] {
    mod_insert_sorted(0, [](unsigned, unsigned) { return false; });
  });
  EXPECT_NE(std::string::npos, out.find("too much modules for module sorter\n"));
  // The refused insertion must not advance the end pointer beyond the array.
  EXPECT_EQ(mod_sorter + Max_mods, mod_sorter_end);
  // The sorter is global, so it is emptied again for whatever runs next.
  mod_sorter_end = mod_sorter;
}

}

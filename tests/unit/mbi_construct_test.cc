// The boot information built from an image module table on simulated
// memory: block layout, record order, string area, loader-generated
// modules, the block's reservation and the failures.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "boot_modules.h"
#include "mbi.h"
#include "mod_sorter.h"
#include "sim_memory.h"
#include "test_platform.h"

namespace {

struct Mod_entry
{
  unsigned type;            // Mod_info flags type bits
  char const *cmdline;      // null for none
  unsigned long size;
};

// A loader-generated module with a fixed address range. set_region() also dirties the flags, so
// the record's flags come out as 0 only if construct_mbi() sets them after this call.
class Test_internal : public Internal_module_base
{
public:
  Test_internal(char const *cmdline, unsigned long start, unsigned long end)
  : Internal_module_base(cmdline), _start(start), _end(end) {}

  void set_region(qzutil_qzmod_mod *m) const override
  {
    m->mod_start = _start;
    m->mod_end = _end;
    m->flags = 0xff;        // must not survive
  }

private:
  unsigned long _start, _end;
};

// The module data starts at 4 MiB while construct_mbi() is given 1 MiB as the target, so the
// modules really have to be moved.
constexpr unsigned long Mod_data_ofs = 0x400000;
constexpr unsigned long Mod_addr_ofs = 0x100000;

// Holds an image module table and points the global mod_header and module_infos at it. A test
// fills the table with table(), may add loader-generated modules to internal, then calls build()
// and reads the result through records() and str().
class Mbi : public testing::Test
{
protected:
  Test_platform plat;
  Platform_scope scope{&plat};
  Boot_modules_image_mode mods;
  alignas(8) Mod_header hdr;
  alignas(8) Mod_info infos[16];
  std::vector<std::string> names;
  Internal_module_list internal;

  // Tests also call this by hand between cases, so it has to bring the header, the table and the
  // sorter back to their empty state. It leaves names and internal as they are.
  void SetUp() override
  {
    sim::reset();
    mod_sorter_end = mod_sorter;
    memset(&hdr, 0, sizeof(hdr));
    memset(infos, 0, sizeof(infos));
    mod_header = &hdr;
    module_infos = infos;
    // Each Mod_info keeps a c_str() pointer into this vector. Growing it would move the strings
    // and invalidate those pointers, so room is reserved for as many names as infos has entries.
    names.reserve(16);
  }

  // A direct-mode table as the registry holds it after reserve().
  void table(std::vector<Mod_entry> const &entries)
  {
    hdr.num_mods = entries.size();
    hdr.flags = Mod_header_flag_direct_addressing;
    unsigned long at = Mod_data_ofs;
    for (unsigned i = 0; i < entries.size(); ++i)
      {
        Mod_info &m = infos[i];
        names.push_back("bin/mod" + std::to_string(i));
        m.flags = entries[i].type | Mod_info_flag_direct_addressing;
        m.start = sim::addr(at);
        m.size = entries[i].size;
        m.name = (unsigned long)names.back().c_str();
        m.cmdline = (unsigned long)entries[i].cmdline;
        memset(sim::at(at), 'a' + i, entries[i].size);
        // An empty module keeps its table entry but has no bytes to cover with a region.
        if (entries[i].size)
          regions.add(mods.mod_region(i, sim::addr(at), entries[i].size));
        // Rounds up to whole pages, so each non-empty module starts on its own page: a size of
        // 0x801 advances by 0x1000.
        at += (entries[i].size + 0xfff) & ~0xfffUL;
      }
  }

  qzutil_qzmod_info *build()
  {
    qzutil_qzmod_info *mbi = nullptr;
    // Keeps the loader's messages out of the test output; the result leaves the lambda through the
    // captured reference.
    capture_stdout([&] {
      mbi = mods.construct_mbi(sim::addr(Mod_addr_ofs), internal);
    });
    return mbi;
  }

  static qzutil_qzmod_mod *records(qzutil_qzmod_info *mbi)
  { return reinterpret_cast<qzutil_qzmod_mod *>((unsigned long)mbi->mods_addr); }

  static char const *str(qz_uint64_t a)
  { return reinterpret_cast<char const *>((unsigned long)a); }
};

TEST_F(Mbi, header_and_record_order)
{
  struct Case
  {
    std::vector<unsigned> types;
    // Types 1, 2 and 3 come first, in table order and not by number, then the rest in table order.
    // For { 0, 5, 2, 7, 1 } that is entries 2 and 4, then 0, 1 and 3.
    std::vector<unsigned> order;     // record index per output record
  };
  Case const cases[] = {
    { { 1, 2, 3, 0, 0, 0, 0 }, { 0, 1, 2, 3, 4, 5, 6 } },
    { { 3, 0, 0, 1 }, { 0, 3, 1, 2 } },
    { { 0, 5, 2, 7, 1 }, { 2, 4, 0, 1, 3 } },
  };

  for (Case const &c : cases)
    {
      SetUp();
      names.clear();
      std::vector<Mod_entry> entries;
      // Sizes differ by one per entry, so a record paired with the wrong module shows in its
      // length too.
      for (unsigned i = 0; i < c.types.size(); ++i)
        entries.push_back({ c.types[i], nullptr, 0x800 + i });
      table(entries);

      qzutil_qzmod_info *mbi = build();
      ASSERT_NE(nullptr, mbi);
      EXPECT_EQ(0u, (unsigned long)mbi & 0xfff);
      EXPECT_EQ(0u, mbi->flags);
      EXPECT_EQ(0u, mbi->cmdline);
      EXPECT_EQ((unsigned long)mbi + 48, mbi->mods_addr);
      EXPECT_EQ(c.types.size(), mbi->mods_count);
      EXPECT_EQ(0u, mbi->_pad);
      EXPECT_EQ(0u, mbi->vbe_ctrl_info);
      EXPECT_EQ(0u, mbi->vbe_mode_info);

      for (unsigned r = 0; r < c.order.size(); ++r)
        {
          unsigned i = c.order[r];
          qzutil_qzmod_mod const &rec = records(mbi)[r];
          // Asked after the build, so start is the module's new place, while infos[i].size is
          // still the size to expect.
          auto m = mods.module(i);
          EXPECT_EQ(c.types[i], rec.flags) << "record " << r;
          EXPECT_EQ((unsigned long)m.start, rec.mod_start) << "record " << r;
          // mod_end is exclusive: the difference is the exact size, with no - 1.
          EXPECT_EQ(infos[i].size, rec.mod_end - rec.mod_start);
          EXPECT_GE(rec.mod_start, sim::addr(Mod_addr_ofs));
          EXPECT_EQ(0u, rec.cmdline);
          // Relocated, with its data.
          EXPECT_EQ(std::string(infos[i].size, 'a' + i),
                    std::string(m.start, infos[i].size));
        }
    }
}

TEST_F(Mbi, command_lines_in_the_string_area)
{
  table({ { 1, "", 0x10 }, { 0, "abc", 0x10 }, { 0, nullptr, 0x10 },
          { 0, "abcd", 0x10 }, { 2, "sigma0 -v", 0x10 } });
  qzutil_qzmod_info *mbi = build();
  ASSERT_NE(nullptr, mbi);

  qzutil_qzmod_mod *rec = records(mbi);
  // The string area begins right behind the last of the five records.
  char const *area = reinterpret_cast<char const *>(rec + 5);
  // Records: kernel, sigma0, then modules 1, 2, 3.
  EXPECT_EQ(area + 0, str(rec[0].cmdline));
  // Strings take their length plus the terminator, rounded up to 4 bytes: "" takes 4, "sigma0 -v"
  // 10 and so 12, "abc" 4, "abcd" 5 and so 8, together 28. An empty command line still gets a
  // slot; a null one gets address 0 and no space.
  EXPECT_EQ(area + 4, str(rec[1].cmdline));
  EXPECT_EQ(area + 16, str(rec[2].cmdline));
  EXPECT_EQ(0u, rec[3].cmdline);
  EXPECT_EQ(area + 20, str(rec[4].cmdline));
  // The explicit length is needed because the expected text contains zero bytes.
  EXPECT_EQ(std::string("\0\0\0\0" "sigma0 -v\0\0\0" "abc\0" "abcd\0\0\0\0", 28),
            std::string(area, 28));
  // Only command lines are copied, never the names.
  EXPECT_EQ(std::string::npos, std::string(area, 28).find("bin/"));
}

TEST_F(Mbi, loader_generated_modules_follow_the_image_modules)
{
  table({ { 1, "k", 0x10 }, { 0, nullptr, 0x10 } });
  Test_internal second("dt second", 0x9000, 0x9800);
  Test_internal first("dt", 0x8000, 0x8100);
  // push_front() reverses the order of insertion, so the module meant to come first is added last.
  internal.push_front(&second);
  internal.push_front(&first);

  qzutil_qzmod_info *mbi = build();
  ASSERT_NE(nullptr, mbi);
  EXPECT_EQ(4u, mbi->mods_count);

  qzutil_qzmod_mod *rec = records(mbi);
  char const *area = reinterpret_cast<char const *>(rec + 4);
  EXPECT_EQ(area, str(rec[0].cmdline));
  EXPECT_EQ(0u, rec[2].flags);
  EXPECT_EQ(0x8000u, rec[2].mod_start);
  EXPECT_EQ(0x8100u, rec[2].mod_end);
  EXPECT_EQ(area + 4, str(rec[2].cmdline));
  EXPECT_STREQ("dt", str(rec[2].cmdline));
  EXPECT_EQ(0u, rec[3].flags);
  EXPECT_EQ(0x9000u, rec[3].mod_start);
  EXPECT_EQ(area + 8, str(rec[3].cmdline));
  EXPECT_STREQ("dt second", str(rec[3].cmdline));
}

TEST_F(Mbi, block_is_reserved_in_whole_pages)
{
  // 48 + 2 × 32 = 112 bytes of records; one loader-generated command line
  // brings the block to 4096 or 4100 bytes.
  struct Case { unsigned cmdline_len; unsigned long size, reserved; };
  // The string adds its terminator: 112 + 3983 + 1 = 4096 fills one page exactly, 112 + 3987 + 1 =
  // 4100 spills into a second.
  static Case const cases[] = { { 3983, 4096, 0x1000 }, { 3987, 4100, 0x2000 } };

  for (Case const &c : cases)
    {
      SetUp();
      names.clear();
      // The old list was given the address of the previous round's im, which no longer exists.
      internal = Internal_module_list();
      table({ { 1, nullptr, 0x10 } });
      std::string cmdline(c.cmdline_len, 'x');
      Test_internal im(cmdline.c_str(), 0x8000, 0x9000);
      internal.push_front(&im);

      qzutil_qzmod_info *mbi = build();
      ASSERT_NE(nullptr, mbi);
      Region *r = regions.find(Region((unsigned long)mbi));
      ASSERT_NE(nullptr, r);
      EXPECT_STREQ(".mbi_rt", r->name());
      EXPECT_EQ(Region::Root, r->type());
      EXPECT_EQ(7, r->sub_type());
      EXPECT_EQ((unsigned long)mbi, r->begin());
      EXPECT_EQ(c.reserved, r->size());

      char const *b = reinterpret_cast<char const *>(mbi);
      EXPECT_EQ(cmdline, std::string(b + 112));
      // Only the block itself is cleared, not the rest of its last page.
      if (c.reserved > c.size)
        {
          // Untouched simulated memory reads 0xee, so this first byte behind the block shows where
          // clearing stopped.
          EXPECT_EQ('\xee', b[c.size]);
        }
    }
}

TEST_F(Mbi, failures)
{
  {
    table({ { 1, nullptr, 0x10 }, { 0, nullptr, 0 } });
    std::string out = expect_reboot([&] {
      mods.construct_mbi(sim::addr(Mod_addr_ofs), internal);
    });
    EXPECT_NE(std::string::npos,
              out.find("Module 1 'bin/mod1' empty, modules must not have zero size.\n"))
      << out;
  }
  {
    SetUp();
    // SetUp() left num_mods at 0 and internal is empty, so there is no module of either sort to
    // count.
    std::string out = expect_reboot([&] {
      mods.construct_mbi(sim::addr(Mod_addr_ofs), internal);
    });
    EXPECT_NE(std::string::npos, out.find("Assertion `mod_count >= 1' failed."))
      << out;
  }
  {
    SetUp();
    // Covers all of the simulated memory, leaving no gap for the block.
    regions.add(Region(sim::addr(0), sim::addr(sim::Size - 1), ".busy",
                       Region::Kernel));
    hdr.num_mods = 0;
    // One loader-generated module is enough to pass the module count check, so the run gets as far
    // as the allocation. The block needs 48 + 32 + 4 = 84 bytes, reported as a whole page.
    Test_internal im("x", 0x8000, 0x9000);
    internal.push_front(&im);
    std::string out = expect_reboot([&] {
      mods.construct_mbi(sim::addr(Mod_addr_ofs), internal);
    });
    EXPECT_EQ(0u, out.find("fatal: could not allocate MBI memory: 4096 bytes\n"))
      << out;
  }
}

// The boot information holds 128 records, image modules and the platform's
// together; one more is refused before any memory is taken or moved.
TEST_F(Mbi, at_most_128_records)
{
  std::vector<Mod_entry> entries(16, Mod_entry{ 0, nullptr, 0x10 });
  std::vector<Test_internal> platform_mods;
  platform_mods.reserve(113);
  for (unsigned i = 0; i < 113; ++i)
    platform_mods.emplace_back("p", 0x8000, 0x9000);

  // With the 16 image modules this makes 128, the last total accepted, and 129, the first refused.
  for (unsigned extra : { 112u, 113u })
    {
      SetUp();
      internal = Internal_module_list();
      table(entries);
      for (unsigned i = 0; i < extra; ++i)
        internal.push_front(&platform_mods[i]);
      if (extra == 112)
        {
          qzutil_qzmod_info *mbi = build();
          ASSERT_NE(mbi, nullptr);
          EXPECT_EQ(mbi->mods_count, 128u);
          continue;
        }
      std::string out = expect_reboot([&] {
        mods.construct_mbi(sim::addr(Mod_addr_ofs), internal);
      });
      EXPECT_EQ(out.find("129 modules (16 of the image, 113 of the platform): "
                         "the boot information takes at most 128\n"), 0u)
        << out;
      // table() added the module regions itself; a region with another name would mean that memory
      // was taken before the refusal.
      for (Region const *r = regions.begin(); r != regions.end(); ++r)
        EXPECT_EQ(r->name(), Boot_modules::Mod_reg) << "only the modules";
      EXPECT_EQ(*sim::at(Mod_addr_ofs), '\xee') << "nothing moved";
    }
}

}

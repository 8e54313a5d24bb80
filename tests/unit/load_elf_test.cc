// Reserving and loading ELF images on simulated memory: segment regions,
// overlap rules, relocation of dynamic images, copying and zero fill, the
// release of the ELF file and the failure reports.

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "elf_builder.h"
#include "load_elf.h"
#include "sim_memory.h"
#include "test_platform.h"

namespace {

using elf::Phdr;

// Keeps the arguments of each hook call in call order, so a test can check which segments were
// announced and with what sizes. Names are kept as pointers, which lets tests compare identity and
// not just text.
struct Hook_platform : Test_platform
{
  struct Hook { qz_addr_t addr; qz_umword_t file_sz, mem_sz; char const *name; };
  std::vector<Hook> hooks;

  void module_load_hook(qz_addr_t a, qz_umword_t f, qz_umword_t m,
                        char const *n) override
  { hooks.push_back({a, f, m, n}); }
};

// Where the tests put the ELF files: well above the link addresses used.
constexpr unsigned long File_ofs = 0x800000;

std::string vprinted(Region const &r)
{ return capture_stdout([&] { r.vprint(); }); }

class Load_elf : public testing::Test
{
protected:
  Hook_platform plat;
  Platform_scope scope{&plat};

  // Untouched bytes read 0xee after this reset; the tests use that to spot writes outside a
  // segment.
  void SetUp() override { sim::reset(); }

  // Copies the image into simulated memory and reserves it the way module
  // relocation leaves a module.
  Boot_modules::Module place(std::vector<unsigned char> const &img,
                             char const *name, bool reserve = true)
  {
    char *p = sim::at(File_ofs);
    memcpy(p, img.data(), img.size());
    // Whole pages are reserved: an image of 0x1400 bytes takes 0x2000. The name is the Mod_reg
    // pointer itself, by which the overlap check recognises modules. With reserve = false a test
    // can set up a region of its own for the file.
    if (reserve)
      regions.add(Region::start_size(p, (img.size() + 0xfff) & ~0xfffUL,
                                     Boot_modules::Mod_reg, Region::Root, 7));
    return Boot_modules::Module{p, p + img.size(), name};
  }

  std::vector<Region> segment_regions()
  {
    std::vector<Region> v;
    for (Region *r = regions.begin(); r != regions.end(); ++r)
      // Everything else the tests reserve is a module, Arch, Boot or named
      // ".loader".
      if (r->name() != Boot_modules::Mod_reg && r->type() != Region::Arch
          && r->type() != Region::Boot
          && !(r->name() && std::string(r->name()) == ".loader"))
        v.push_back(*r);
    return v;
  }
};

// Two loadable segments, a note and an empty loadable segment; the entry
// on the first.
std::vector<unsigned char> fixed_image()
{
  // The first segment covers +0x100000 to +0x101fff with 0x100 bytes from the file; the second
  // starts at an odd address and covers +0x104001 to +0x104060. The note has a size in memory as
  // well, so it is its type that must keep it from being loaded.
  return elf::image(sim::addr(0x100010), {
    { elf::Pt_load, 0x1000, 0, (uint32_t)sim::addr(0x100000), 0x100, 0x2000,
      elf::Pf_r | elf::Pf_x, 0x1000 },
    { elf::Pt_note, 0x1100, 0, (uint32_t)sim::addr(0x200000), 0x10, 0x10,
      elf::Pf_r, 4 },
    { elf::Pt_load, 0x1200, 0, (uint32_t)sim::addr(0x104001), 0x55, 0x60,
      elf::Pf_r | elf::Pf_w, 1 },
    { elf::Pt_load, 0x1300, 0, (uint32_t)sim::addr(0x300000), 0, 0,
      elf::Pf_r, 4 },
  }, 0x1400);
}

TEST_F(Load_elf, reserves_segments_at_their_link_addresses)
{
  struct Case { Region::Type type; short sub; };
  // Root images get sub-type 7 on their regions, the other two types 0.
  for (Case c : { Case{Region::Kernel, 0}, Case{Region::Sigma0, 0},
                  Case{Region::Root, 7} })
    {
      sim::reset();
      // An array with its own address: the region names are compared as pointers below, so the
      // regions must keep the module's name and not a copy.
      static char const name[] = "bin/roottask arg1 arg2";
      auto m = place(fixed_image(), name);
      // A value that cannot be right: add_elf_regions() has to write 0 for an image that stays in
      // place.
      unsigned long offset = 0x5555;

      bool relocatable = true;
      std::string out = capture_stdout([&] { relocatable = scan_elf_image(m); });
      EXPECT_EQ("  Scanning bin/roottask arg1 arg2\n", out);
      EXPECT_FALSE(relocatable);
      // The 2 MiB alignment passed here must have no effect, since the image has no dynamic
      // segment and is not moved.
      EXPECT_EQ(capture_stdout([&] {
                  add_elf_regions(m, c.type, &offset, 0x200000);
                }), "");
      EXPECT_EQ(0UL, offset);
      auto segs = segment_regions();
      ASSERT_EQ(2u, segs.size()) << "no region for the note or the empty one";
      EXPECT_EQ(sim::addr(0x100000), segs[0].begin());
      EXPECT_EQ(sim::addr(0x101fff), segs[0].end());
      EXPECT_EQ(sim::addr(0x104001), segs[1].begin());
      EXPECT_EQ(sim::addr(0x104060), segs[1].end());
      for (Region const &r : segs)
        {
          EXPECT_EQ(name, r.name());
          EXPECT_EQ(c.type, r.type());
          EXPECT_EQ(c.sub, r.sub_type());
        }
    }
}

TEST_F(Load_elf, copies_segments_and_clears_their_tails)
{
  auto img = fixed_image();
  // Starting at 0x1000 leaves the headers intact, and the odd factor 13 gives each of 256
  // neighbouring bytes a different value, so a slightly shifted copy does not match.
  for (size_t i = 0x1000; i < img.size(); ++i)
    img[i] = (unsigned char)(i * 13 + 1);
  static char const name[] = "kern";
  auto m = place(img, name);
  unsigned long offset;
  capture_stdout([&] { add_elf_regions(m, Region::Kernel, &offset, 0); });

  // The loader relabels the region that holds each segment.
  static char const other[] = "other";
  // With a single address find() looks up the region that holds it. The new name makes the
  // loader's own renaming visible in the check further down.
  regions.find(Region(sim::addr(0x100000)))->name(other);

  unsigned long entry = 0;
  std::string out = capture_stdout([&] {
    entry = load_elf_module(m, "[KERNEL]", offset);
  });

  EXPECT_EQ("  Loading kern\n", out);
  EXPECT_EQ(sim::addr(0x100010), entry);

  // 8-aligned segment: 0x100 bytes copied, 0xf00 cleared.
  char *d = sim::at(0x100000);
  EXPECT_EQ(0, memcmp(d, img.data() + 0x1000, 0x100));
  // The tail goes from the file size 0x100 to the memory size 0x2000, which is 0x1f00 bytes; the
  // byte behind it must still hold the fill value.
  EXPECT_EQ(std::string(0x1f00, '\0'), std::string(d + 0x100, 0x1f00));
  EXPECT_EQ('\xee', d[0x2000]);

  // Unaligned segment: copied bytewise, with its tail cleared.
  d = sim::at(0x104001);
  // The bytes on both sides of the segment must survive; a copy widened to whole words would hit
  // them. 0x60 - 0x55 leaves 0xb bytes to clear.
  EXPECT_EQ('\xee', d[-1]);
  EXPECT_EQ(0, memcmp(d, img.data() + 0x1200, 0x55));
  EXPECT_EQ(std::string(0xb, '\0'), std::string(d + 0x55, 0xb));
  EXPECT_EQ('\xee', d[0x60]);

  // The note is not loaded.
  EXPECT_EQ('\xee', *sim::at(0x200000));

  EXPECT_EQ(name, regions.find(Region(sim::addr(0x100000)))->name());
  // Two calls for four program headers: neither the note nor the empty segment reaches the hook.
  ASSERT_EQ(2u, plat.hooks.size());
  EXPECT_EQ(sim::addr(0x100000), plat.hooks[0].addr);
  EXPECT_EQ(0x100u, plat.hooks[0].file_sz);
  EXPECT_EQ(0x2000u, plat.hooks[0].mem_sz);
  EXPECT_EQ(name, plat.hooks[0].name);
  EXPECT_EQ(sim::addr(0x104001), plat.hooks[1].addr);

  // The ELF file's memory is free again.
  EXPECT_EQ(nullptr, regions.find(Region(sim::addr(File_ofs))));
}

TEST_F(Load_elf, unnamed_module_uses_fallback_names)
{
  // Without a name two fallbacks apply: the regions and the hook get ".[Unknown]", while the
  // loading line uses the name passed to load_elf_module().
  auto m = place(fixed_image(), nullptr);
  unsigned long offset;
  capture_stdout([&] { add_elf_regions(m, Region::Sigma0, &offset, 0); });

  for (Region const &r : segment_regions())
    EXPECT_STREQ(".[Unknown]", r.name());

  std::string out = capture_stdout([&] {
    load_elf_module(m, "[SIGMA0]", offset);
  });
  EXPECT_EQ("  Loading [SIGMA0]\n", out);
  EXPECT_STREQ(".[Unknown]", regions.find(Region(sim::addr(0x100000)))->name());
  ASSERT_FALSE(plat.hooks.empty());
  EXPECT_STREQ(".[Unknown]", plat.hooks[0].name);
}

TEST_F(Load_elf, which_regions_count_as_overlaps)
{
  // The text alone does not make a module region: this array has an address of its own, so a
  // region named with it is expected to collide.
  static char const look_alike[] = ".Module";
  struct Case
  {
    char const *what;
    Region in_the_way;
    bool panics;
  };
  // The first segment covers both pages at 0x100000 and 0x101000, so the first four cases touch
  // it. The kernel region at 0x104000 has 2 bytes, of which the second is the first byte of the
  // other segment, 0x104001.
  Case const cases[] = {
    { "module region",
      Region::start_size(sim::addr(0x100000), 0x1000, Boot_modules::Mod_reg,
                         Region::Boot, 2), false },
    { "temporary boot region",
      Region::start_size(sim::addr(0x101000), 0x1000, ".tmp", Region::Boot,
                         Region::Boot_temporary), false },
    { "other boot region",
      Region::start_size(sim::addr(0x101000), 0x1000, ".tmp", Region::Boot,
                         Region::Arch_nvs), true },
    { "same text, other pointer",
      Region::start_size(sim::addr(0x100000), 0x1000, look_alike,
                         Region::Boot, 2), true },
    { "kernel region",
      Region::start_size(sim::addr(0x104000), 0x2, ".k", Region::Kernel),
      true },
  };

  for (Case const &c : cases)
    {
      sim::reset();
      auto m = place(fixed_image(), "kern");
      regions.add(c.in_the_way);
      EXPECT_EQ(c.panics ? &*regions.find(c.in_the_way) : nullptr,
                find_region_overlap(c.in_the_way)) << c.what;

      unsigned long offset;
      if (!c.panics)
        {
          capture_stdout([&] {
            add_elf_regions(m, Region::Kernel, &offset, 0);
          });
          EXPECT_EQ(2u, segment_regions().size()) << c.what;
          continue;
        }

      // Without a dynamic segment the image is not moved: the segment runs
      // into the region.
      Region seg = Region::start_size(
        c.in_the_way.begin() < sim::addr(0x104000) ? sim::addr(0x100000)
                                                   : sim::addr(0x104001),
        c.in_the_way.begin() < sim::addr(0x104000) ? 0x2000 : 0x60,
        "kern", Region::Kernel);
      std::string before = capture_stdout([&] { regions.dump(); });
      std::string out = expect_reboot([&] {
        add_elf_regions(m, Region::Kernel, &offset, 0);
      });
      std::string expected = "  New region for list regions:\t"
                             + vprinted(seg)
                             + "  overlaps with:         \t"
                             + vprinted(c.in_the_way);
      EXPECT_EQ(0u, out.find(expected)) << c.what << "\n" << out;
      EXPECT_NE(std::string::npos, out.find("region overlap\n")) << c.what;
    }
}

// A relocatable image whose link addresses are taken: segments at +1 MiB
// and +1 MiB + 32 KiB, 64 KiB alignment.
std::vector<unsigned char> dynamic_image()
{
  // The dynamic header is what makes the image movable. It shares file offset 0x1000 with the
  // first segment and lies in that segment's memory, so it needs no room of its own.
  auto img = elf::image(sim::addr(0x100010), {
    { elf::Pt_dynamic, 0x1000, 0, (uint32_t)sim::addr(0x100800), 8, 8,
      elf::Pf_r | elf::Pf_w, 4 },
    { elf::Pt_load, 0x1000, 0, (uint32_t)sim::addr(0x100000), 0x200, 0x3000,
      elf::Pf_r | elf::Pf_x, 0x10000 },
    { elf::Pt_load, 0x1200, 0, (uint32_t)sim::addr(0x108000), 0x100, 0x1000,
      elf::Pf_r | elf::Pf_w, 0x1000 },
  }, 0x1300);
  for (size_t i = 0x1000; i < img.size(); ++i)
    img[i] = (unsigned char)(i * 5 + 2);
  return img;
}

TEST_F(Load_elf, relocates_dynamic_images_to_the_lowest_aligned_block)
{
  struct Case
  {
    unsigned long min_align;
    unsigned long offset;
    char const *line;
  };
  // An offset is a 32-bit value that wraps: 0x100000 + 0xfff10000 gives 0x10000, the block right
  // behind .loader. With 2 MiB alignment the start 0x100000 is lowered to 0, where .loader is in
  // the way, and the next block is 0x200000; the image keeps its 1 MiB distance from the boundary
  // and begins at 0x300000.
  static Case const cases[] = {
    // Own alignment 64 KiB: the first free 64 KiB block, a move down.
    { 0, 0xfff10000UL, "  Loading dyn (offset -0xf0000)\n" },
    // 2 MiB for the kernel: start lowered to 2 MiB, first free 2 MiB block.
    { 0x200000, 0x200000, "  Loading dyn (offset +0x200000)\n" },
  };

  for (Case const &c : cases)
    {
      sim::reset();
      auto img = dynamic_image();
      auto m = place(img, "dyn");
      regions.add(Region::start_size(sim::addr(0), 0x10000, ".loader",
                                     Region::Kernel));
      // Covers a page of the first segment, 0x100000 to 0x102fff, which forces the move.
      // segment_regions() skips it by its type and .loader by its name.
      regions.add(Region::start_size(sim::addr(0x101000), 0x1000, ".arch",
                                     Region::Arch));

      unsigned long offset = 0;
      capture_stdout([&] { add_elf_regions(m, Region::Kernel, &offset, c.min_align); });
      ASSERT_EQ(c.offset, offset);

      auto segs = segment_regions();
      ASSERT_EQ(2u, segs.size());
      EXPECT_EQ(sim::addr(0x100000) + c.offset, segs[0].begin());
      EXPECT_EQ(sim::addr(0x108000) + c.offset, segs[1].begin());

      unsigned long entry = 0;
      std::string out = capture_stdout([&] {
        entry = load_elf_module(m, "[KERNEL]", offset);
      });
      EXPECT_EQ(c.line, out);
      EXPECT_EQ(sim::addr(0x100010) + c.offset, entry);
      char *seg0 = reinterpret_cast<char *>(sim::addr(0x100000) + c.offset);
      EXPECT_EQ(0, memcmp(seg0, img.data() + 0x1000, 0x200));
      char *seg1 = reinterpret_cast<char *>(sim::addr(0x108000) + c.offset);
      EXPECT_EQ(0, memcmp(seg1, img.data() + 0x1200, 0x100));
    }
}

TEST_F(Load_elf, relocation_without_free_memory_panics)
{
  auto m = place(dynamic_image(), "dyn");
  // The image's 0x1300 bytes are reserved as 0x2000, so the module region fills the gap between
  // this region and the next one, and no free byte is left in the simulated memory.
  regions.add(Region(sim::addr(0), sim::addr(File_ofs) - 1, ".loader",
                     Region::Kernel));
  regions.add(Region(sim::addr(File_ofs + 0x2000), sim::addr(sim::Size - 1),
                     ".loader", Region::Kernel));
  unsigned long offset;
  std::string out = expect_reboot([&] {
    add_elf_regions(m, Region::Kernel, &offset, 0);
  });
  EXPECT_NE(std::string::npos,
            out.find("Not enough free memory to load binary\n"))
    << out;
}

TEST_F(Load_elf, offset_in_the_loading_line)
{
  struct Case { unsigned long offset; char const *text; };
  // The sign changes between 0x7ffffffe and 0x7fffffff. Negative offsets print as 2^32 minus the
  // value: 0x100000000 - 0x7fffffff = 0x80000001, and 0xfffff000 gives 0x1000.
  static Case const cases[] = {
    { 0, "" },
    { 0x1000, " (offset +0x1000)" },
    { 0x7ffffffe, " (offset +0x7ffffffe)" },
    { 0x7fffffff, " (offset -0x80000001)" },
    { 0x80000000, " (offset -0x80000000)" },
    { 0xfffff000, " (offset -0x1000)" },
  };
  for (Case const &c : cases)
    {
      sim::reset();
      // No segments: only the line, the entry and the release remain.
      auto m = place(elf::image(0x10000, {}), "bin/sigma0 -v");
      unsigned long entry = 0;
      std::string out = capture_stdout([&] {
        entry = load_elf_module(m, "[SIGMA0]", c.offset);
      });
      // The loading line cuts the name at its first space, so " -v" is gone.
      EXPECT_EQ(std::string("  Loading bin/sigma0") + c.text + "\n", out);
      // The sum may wrap: 0x10000 + 0xfffff000 gives 0xf000, the entry moved down by 0x1000.
      EXPECT_EQ(0x10000 + c.offset, entry);
      EXPECT_EQ(regions.begin(), regions.end());
    }
}

TEST_F(Load_elf, releases_the_elf_file)
{
  // A file of 0x1801 bytes at File_ofs.
  unsigned long const start = sim::addr(File_ofs);
  struct Case
  {
    char const *what;
    Region reserved;
    std::vector<std::pair<unsigned long, unsigned long>> left;
  };
  // The release works on whole pages: 0x1801 bytes free 0x2000, as the larger region shows, which
  // loses start to start + 0x1fff and stays as two pieces. A region that ends at the file's last
  // byte, start + 0x1800, goes entirely too.
  Case const cases[] = {
    { "page-rounded region", Region(start, start + 0x1fff, ".m", Region::Root),
      {} },
    { "exact region", Region(start, start + 0x1800, ".m", Region::Root), {} },
    { "inside a larger region",
      Region(start - 0x1000, start + 0x2fff, ".m", Region::Root),
      { { start - 0x1000, start - 1 }, { start + 0x2000, start + 0x2fff } } },
  };
  auto img = elf::image(0x10000, {}, 0x1801);

  for (Case const &c : cases)
    {
      sim::reset();
      auto m = place(img, "m", false);
      regions.add(c.reserved);
      capture_stdout([&] { load_elf_module(m, "[X]", 0); });
      std::vector<std::pair<unsigned long, unsigned long>> left;
      for (Region *r = regions.begin(); r != regions.end(); ++r)
        left.emplace_back(r->begin(), r->end());
      EXPECT_EQ(c.left, left) << c.what;
    }

  sim::reset();
  auto m = place(img, "m", false);
  // Holds just the file's second page. The first page belongs to no region, so the release fails,
  // and the report names the file's exact range up to start + 0x1800, not the rounded one.
  regions.add(Region(start + 0x1000, start + 0x1fff, ".m", Region::Root));
  std::string dump = capture_stdout([&] { regions.dump(); });
  std::string out = expect_reboot([&] { load_elf_module(m, "[X]", 0); });
  EXPECT_EQ(0u, out.find("  Loading m\n" + vprinted(Region(start, start + 0x1800))
                         + dump + "could not free region for load ELF module\n"))
    << out;
}

TEST_F(Load_elf, rejected_image_while_loading_gives_entry_0)
{
  // At this stage a bad image is reported and gives entry 0 instead of a stop; the same bytes make
  // scan_elf_image() and add_elf_regions() stop.
  std::vector<unsigned char> junk(0x100, 'x');
  auto m = place(junk, "kern");
  unsigned long entry = 1;
  std::string out = capture_stdout([&] {
    entry = load_elf_module(m, "[KERNEL]", 0x1000);
  });
  EXPECT_EQ("  Loading kern (offset +0x1000)\n"
            "  => can't load module (no ELF executable), entry 0\n", out);
  EXPECT_EQ(0UL, entry);
  // The file stays reserved.
  EXPECT_NE(nullptr, regions.find(Region(sim::addr(File_ofs))));
}

TEST_F(Load_elf, rejected_image_while_reserving_panics)
{
  struct Case { std::vector<unsigned char> img; char const *reason; };
  // In the second image the segment's data would run from 0x80 to 0x180, past the file's 0x100
  // bytes.
  Case const cases[] = {
    { std::vector<unsigned char>(0x100, 'x'), "no ELF executable" },
    { elf::image(0, { { elf::Pt_load, 0x80, 0, (uint32_t)sim::addr(0x100000),
                        0x100, 0x100, elf::Pf_r, 4 } }, 0x100),
      "segment file data outside the module" },
  };
  for (Case const &c : cases)
    {
      sim::reset();
      auto m = place(c.img, "kern");
      unsigned long offset;
      std::string out = expect_reboot([&] { scan_elf_image(m); });
      EXPECT_EQ(0u, out.find(std::string("  Scanning kern\n\n"
                                         "Could not gather load section infos (")
                             + c.reason + ")\n")) << out;
      // Placing the image on its own stops the same way.
      out = expect_reboot([&] {
        add_elf_regions(m, Region::Kernel, &offset, 0);
      });
      EXPECT_EQ(0u, out.find(std::string("\nCould not gather load section "
                                         "infos (") + c.reason + ")\n")) << out;
      EXPECT_EQ(1, regions.end() - regions.begin()) << "nothing reserved";
    }
}

// The entry must lie in a segment that is loaded: a note, a header
// without memory or the byte behind a segment are no place to start.
TEST_F(Load_elf, scan_checks_the_entry_against_the_loaded_segments)
{
  struct Case { char const *what; uint32_t entry; bool good; };
  // With bit 0 cleared 0x101fff becomes 0x101ffe, still in the first segment, while 0x102001
  // becomes 0x102000, the first byte behind it. 0x104060 is the second segment's last byte.
  Case const cases[] = {
    { "first byte", (uint32_t)sim::addr(0x100000), true },
    { "last byte", (uint32_t)sim::addr(0x101fff), true },
    // Bit 0 is the Thumb mark: the entry is the byte below.
    { "Thumb mark", (uint32_t)sim::addr(0x101fff) | 1, true },
    { "second segment", (uint32_t)sim::addr(0x104060), true },
    { "Thumb mark behind the last byte", (uint32_t)sim::addr(0x102001), false },
    { "zero", 0, false },
    { "behind the first segment", (uint32_t)sim::addr(0x102000), false },
    { "in the note", (uint32_t)sim::addr(0x200000), false },
    { "in the empty segment", (uint32_t)sim::addr(0x300000), false },
    { "at the top", 0xffffffff, false },
  };
  for (Case const &c : cases)
    {
      sim::reset();
      auto img = fixed_image();
      // The entry field is at byte 24 of a 32-bit ELF header, behind the 16 identification bytes,
      // two halfwords and one word.
      elf::put32(img.data() + 24, c.entry);
      auto m = place(img, "bin/sigma0 -v");
      char msg[100];
      snprintf(msg, sizeof(msg), "  Scanning bin/sigma0 -v\nbin/sigma0 -v: entry "
               "point 0x%x lies in none of its loaded segments\n", c.entry);
      if (c.good)
        EXPECT_EQ(capture_stdout([&] { scan_elf_image(m); }),
                  "  Scanning bin/sigma0 -v\n") << c.what;
      else
        EXPECT_EQ(0u, expect_reboot([&] { scan_elf_image(m); }).find(msg))
          << c.what;
    }
}

TEST_F(Load_elf, scan_tells_relocatable_images)
{
  auto m = place(dynamic_image(), "dyn");
  bool relocatable = false;
  EXPECT_EQ(capture_stdout([&] { relocatable = scan_elf_image(m); }),
            "  Scanning dyn\n");
  EXPECT_TRUE(relocatable);
  EXPECT_EQ(regions.end() - regions.begin(), 1) << "nothing reserved";
}

TEST_F(Load_elf, loaded_segment_end_of_a_moved_image)
{
  // Neither segment regions nor a load are needed: the answer comes from the program headers and
  // the offset. It is the exclusive end of the segment that holds the whole range, or 0 where none
  // does.
  auto m = place(fixed_image(), "kern");
  struct Case
  {
    unsigned long offset;
    unsigned long long addr, size, end;
  };
  unsigned long long const seg0 = sim::addr(0x100000), seg1 = sim::addr(0x104001);
  // 0x1000 + 0x1001 is 0x2001, one more than the segment's 0x2000. With offset 0x1000 the segment
  // covers seg0 + 0x1000 to seg0 + 0x2fff, so seg0 itself is no longer inside. Moved down by
  // 0x100000 it ends at seg0 - 0x100000 + 0x2000 = seg0 - 0xfe000.
  Case const cases[] = {
    { 0, seg0, 0x2000, seg0 + 0x2000 },
    { 0, seg0 + 0x1000, 0x1001, 0 },           // one byte too far
    { 0, seg1 + 0x10, 0x50, seg1 + 0x60 },
    { 0, seg0 + 0x2000, 1, 0 },                // between the segments
    { 0x1000, seg0 + 0x1000, 0x2000, seg0 + 0x3000 },
    { 0x1000, seg0, 1, 0 },
    // Moved down: the segment begins where the offset wraps it to.
    { (unsigned long)-0x100000L, seg0 - 0x100000, 0x10, seg0 - 0xfe000 },
    // A size that would wrap past 4 GiB.
    { 0, seg0, 0xffffffffULL, 0 },
    { 0, sim::addr(0x200000), 1, 0 },          // the note is not loaded
  };
  for (Case const &c : cases)
    EXPECT_EQ(loaded_segment_end(m, c.offset, c.addr, c.size), c.end)
      << std::hex << c.offset << " " << c.addr << " " << c.size;

  // Overwrites the start of the first image, whose region still stands, so nothing is reserved a
  // second time. m must not be used after this.
  auto junk = place(std::vector<unsigned char>(0x100, 'x'), "junk", false);
  EXPECT_EQ(loaded_segment_end(junk, 0, seg0, 1), 0u);
}

TEST_F(Load_elf, segment_outside_ram_panics_before_copying)
{
  // The segment starts 0x800 bytes before the end of RAM and is 0x1000 long. Its 0x10 file bytes
  // would fit, so the memory size is what has to be checked.
  auto img = elf::image(0, {
    { elf::Pt_load, 0x80, 0, (uint32_t)sim::addr(sim::Size - 0x800), 0x10,
      0x1000, elf::Pf_r, 4 } }, 0x100);
  auto m = place(img, "kern");
  std::string ram_map = capture_stdout([] { dump_ram_map(false); });
  std::string out = expect_reboot([&] { load_elf_module(m, "[KERNEL]", 0); });
  char line[80];
  snprintf(line, sizeof(line), " Binary region: %lx - %lx\n",
           sim::addr(sim::Size - 0x800), sim::addr(sim::Size + 0x800));
  EXPECT_EQ(0u, out.find(std::string("  Loading kern\n"
                                     "To be loaded binary region is out of memory region.\n")
                         + line + ram_map + "Binary outside memory\n")) << out;
  // The fill value at the segment's start shows that nothing was copied before the stop.
  EXPECT_EQ('\xee', *sim::at(sim::Size - 0x800));
}

TEST_F(Load_elf, segment_without_region_panics)
{
  auto img = elf::image(0, {
    { elf::Pt_load, 0x80, 0, (uint32_t)sim::addr(0x100000), 0x10, 0x10,
      elf::Pf_r, 4 } }, 0x100);
  // No add_elf_regions() call comes before the load, so the module's own region is the only one
  // and the lookup of 0x100000 fails. The loader relies on the segments being reserved first.
  auto m = place(img, "kern");
  std::string dump = capture_stdout([&] { regions.dump(); });
  std::string out = expect_reboot([&] { load_elf_module(m, "[KERNEL]", 0); });
  char line[40];
  snprintf(line, sizeof(line), "could not find %lx\n", sim::addr(0x100000));
  EXPECT_EQ(0u, out.find(std::string("  Loading kern\n") + line + dump
                         + "Oops: region for module not found\n\n")) << out;
}

}

// The kernel info page, the options page and the KIP's descriptor area in a
// "loaded" kernel on simulated memory: found by program header, by the page
// scan or behind the KIP, and refused where they do not lie wholly in the
// kernel's loaded segments, are misaligned or overlap one another.

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "elf_builder.h"
#include "kernel_pages.h"
#include "sim_memory.h"
#include "test_platform.h"

namespace {

// The kernel's pages segment at +1 MiB (three pages) and its text at
// +1 MiB + 16 KiB; the ELF file far above.
constexpr unsigned long Pages_ofs = 0x100000;
// The pages segment ends at 0x102fff by default, so 0x103000 to 0x103fff belongs to neither
// segment; the "between the segments" cases aim into that gap.
constexpr unsigned long Text_ofs = 0x104000;
constexpr unsigned long File_ofs = 0x800000;
// Counted in 16-byte units: 0x16 * 16 = 352, just behind the 344 bytes of the KIP record, so the
// strings do not overwrite its fields.
constexpr unsigned Strings_unit = 0x16;       // strings at KIP + 0x160

unsigned long at(unsigned long ofs) { return sim::addr(ofs); }

// Formats may hold at most two conversions, both for unsigned long. With one or none the surplus
// arguments are ignored, which lets callers pass an address along with a fixed text.
std::string hex_msg(char const *f, unsigned long a, unsigned long b = 0)
{
  char buf[200];
  snprintf(buf, sizeof(buf), f, a, b);
  return buf;
}

// plat is declared before scope because members are built in order and destroyed in reverse: the
// scope, which holds plat's address, is gone before plat is.
class Kernel_pages : public testing::Test
{
protected:
  Test_platform plat;
  Platform_scope scope{&plat};

  // Table-driven tests call this again for each case, so that nothing an earlier case left in
  // memory can satisfy a later one.
  void SetUp() override { sim::reset(0); }

  // The kernel's ELF file in memory: the pages and text segments, and a KIP
  // and an options header where asked for (0: none).
  Boot_modules::Module kernel(unsigned long kip_ofs, unsigned long kopts_ofs,
                              unsigned long pages_size = 0x3000)
  {
    // The third field stays 0 and the fourth carries the address at which the tests expect the
    // segment. Just 0x10 bytes come from the file; the memory size decides what counts as inside
    // the segment.
    std::vector<elf::Phdr> ph = {
      { elf::Pt_load, 0x1000, 0, (uint32_t)at(Pages_ofs), 0x10,
        (uint32_t)pages_size, elf::Pf_r | elf::Pf_w, 0x1000 },
      { elf::Pt_load, 0x1010, 0, (uint32_t)at(Text_ofs), 0x10, 0x1000,
        elf::Pf_r | elf::Pf_x, 0x1000 },
    };
    // This header marks an address and brings no file data. Its memory size of 0x1000 is not what
    // gets checked: the messages below count 344 bytes for the record.
    if (kip_ofs)
      ph.push_back({ elf::Pt_kip, 0, 0, (uint32_t)at(kip_ofs), 0, 0x1000,
                     elf::Pf_r | elf::Pf_w, 4 });
    if (kopts_ofs)
      ph.push_back({ elf::Pt_kopts, 0, 0, (uint32_t)at(kopts_ofs), 0, 0x1000,
                     elf::Pf_r | elf::Pf_w, 4 });
    auto img = elf::image(at(Text_ofs), ph, 0x1020);
    memcpy(sim::at(File_ofs), img.data(), img.size());
    // The module must point at the copy in simulated memory, since img is destroyed on return.
    char const *f = sim::at(File_ofs);
    return Boot_modules::Module{f, f + img.size(), "kern"};
  }

  // A KIP as the kernel provides it: magic, version strings behind the
  // record, descriptors at desc_offset with slots.
  qz_kernel_info_t *kip_at(unsigned long ofs, unsigned desc_offset = 0x400,
                           unsigned slots = 16)
  {
    auto *k = reinterpret_cast<qz_kernel_info_t *>(sim::at(ofs));
    k->magic = Qz_KIP_MAGIC;
    k->version = Qz_KIP_VERSION_MORVEK;
    k->offset_version_strings = Strings_unit;
    // Offset in the upper 16 bits, slot count in the lower 16: 0x400 and 16 give 0x04000010. A
    // slot count above 0xffff would spill into the offset.
    k->mem_info = desc_offset << 16 | slots;
    // The 15 bytes are "Morvek" and "arm:v7" with their terminators plus the literal's own final
    // NUL, which is the empty string that ends the list.
    memcpy(sim::at(ofs) + 16 * Strings_unit, "Morvek\0arm:v7\0", 15);
    return k;
  }

  Qz_kernel_options::Options *kopts_at(unsigned long ofs)
  {
    auto *o = reinterpret_cast<Qz_kernel_options::Options *>(sim::at(ofs));
    o->magic = Qz_kernel_options::Magic;
    o->version = Qz_kernel_options::Version_current;
    return o;
  }

  void kernel_regions()
  {
    // Needed for the page scan, which has no header to go by. The tests that find the KIP through
    // its header pass without these regions.
    regions.add(Region::start_size(at(Pages_ofs), 0x3000, "kern",
                                   Region::Kernel));
    regions.add(Region::start_size(at(Text_ofs), 0x1000, "kern",
                                   Region::Kernel));
  }
};

// What fn prints; a panic on the way is a test failure, not an escape.
std::string no_panic(std::function<void()> const &fn)
{
  bool rebooted = false;
  std::string out = capture_stdout([&] {
    try { fn(); }
    catch (Reboot_called const &) { rebooted = true; }
  });
  EXPECT_FALSE(rebooted) << out;
  return out;
}

// What a stop prints after its message. The leading newlines end the message line, so the expected
// messages carry none themselves.
std::string const Prompt = "\n\n\x1b[1mKey press reboots...\x1b[m\nRebooting.\n\n";

TEST_F(Kernel_pages, kip_by_header_moved_by_the_offset)
{
  // The image was moved up by 0x2000: the KIP header's address moves too.
  auto m = kernel(Pages_ofs, Pages_ofs + 0x1000);
  // Written just at the moved address: there is no KIP at the link address +1 MiB, so ignoring the
  // offset gives another pointer.
  kip_at(Pages_ofs + 0x2000);
  qz_kernel_info_t *k = nullptr;
  std::string out = no_panic([&] { k = find_kip(m, 0x2000); });
  EXPECT_EQ(k, reinterpret_cast<qz_kernel_info_t *>(sim::at(Pages_ofs + 0x2000)));
  EXPECT_EQ(out, "  find kernel info page...\n"
                 + hex_msg("  found kernel info page (via ELF) at %lx\n",
                           at(Pages_ofs + 0x2000)));
}

TEST_F(Kernel_pages, kip_on_4_bytes_by_header)
{
  // Every access of the loader to the KIP is a 32-bit word.
  auto m = kernel(Pages_ofs + 0x1004, 0);
  kip_at(Pages_ofs + 0x1004);
  qz_kernel_info_t *k = nullptr;
  no_panic([&] { k = find_kip(m, 0); });
  EXPECT_EQ(k, reinterpret_cast<qz_kernel_info_t *>(sim::at(Pages_ofs + 0x1004)));
}

TEST_F(Kernel_pages, kip_by_page_scan)
{
  auto m = kernel(0, 0);
  kernel_regions();
  kip_at(Pages_ofs + 0x1000);
  qz_kernel_info_t *k = nullptr;
  std::string out = no_panic([&] { k = find_kip(m, 0); });
  EXPECT_EQ(k, reinterpret_cast<qz_kernel_info_t *>(sim::at(Pages_ofs + 0x1000)));
  EXPECT_EQ(out, "  find kernel info page...\n"
                 + hex_msg("  found kernel info page at %lx\n",
                           at(Pages_ofs + 0x1000)));
}

TEST_F(Kernel_pages, kip_outside_the_segments_or_misaligned_stops)
{
  struct Case
  {
    char const *what;
    unsigned long kip_ofs;
    unsigned long pages_size;
    std::string message;
  };
  Case const cases[] = {
    { "between the segments", Pages_ofs + 0x3000, 0x3000,
      hex_msg("kernel info page at 0x%lx (344 bytes): not inside the "
              "kernel's loaded segments", at(Pages_ofs + 0x3000)) },
    { "across the segment's end", Pages_ofs + 0x2f00, 0x3000,
      hex_msg("kernel info page at 0x%lx (344 bytes): not inside the "
              "kernel's loaded segments", at(Pages_ofs + 0x2f00)) },
    { "outside RAM", sim::Size + 0x1000, 0x3000,
      hex_msg("kernel info page at 0x%lx (344 bytes): not inside the "
              "kernel's loaded segments", at(sim::Size + 0x1000)) },
    { "on 2 bytes", Pages_ofs + 0x1002, 0x3000,
      hex_msg("kernel info page at 0x%lx: not 4-byte aligned",
              at(Pages_ofs + 0x1002)) },
    // The segment ends between the KIP's fields and its strings.
    { "strings behind the segment", Pages_ofs + 0x1000, 0x115c,
      hex_msg("kernel info page at 0x%lx: version strings run past its "
              "segment's end 0x%lx", at(Pages_ofs + 0x1000),
              at(Pages_ofs + 0x115c)) },
  };
  for (Case const &c : cases)
    {
      SetUp();
      auto m = kernel(c.kip_ofs, 0, c.pages_size);
      if (c.kip_ofs < sim::Size)
        kip_at(c.kip_ofs);
      std::string out = expect_reboot([&] { find_kip(m, 0); });
      std::string found = hex_msg("  find kernel info page...\n"
                                  "  found kernel info page (via ELF) at %lx\n",
                                  at(c.kip_ofs));
      EXPECT_EQ(out, found + c.message + Prompt) << c.what;
    }
}

TEST_F(Kernel_pages, version_strings_must_end_in_the_kips_segment)
{
  auto m = kernel(Pages_ofs + 0x2000, 0);
  kip_at(Pages_ofs + 0x2000);
  // Features up to the segment's last byte, without the empty string that
  // ends them.
  char *s = sim::at(Pages_ofs + 0x2000 + 16 * Strings_unit);
  // Fills the pages segment from 0x2160 to 0x2fff. The NUL at s[10] ends the version text, and the
  // feature behind it then runs to the segment's end without a terminator.
  memset(s, 'x', sim::at(Pages_ofs + 0x3000) - s);
  s[10] = 0;
  std::string out = expect_reboot([&] { find_kip(m, 0); });
  EXPECT_NE(out.find(hex_msg("kernel info page at 0x%lx: version strings run "
                             "past its segment's end 0x%lx",
                             at(Pages_ofs + 0x2000), at(Pages_ofs + 0x3000))),
            std::string::npos) << out;

  // The empty string as the segment's last byte is inside.
  SetUp();
  m = kernel(Pages_ofs + 0x2000, 0);
  kip_at(Pages_ofs + 0x2000);
  s = sim::at(Pages_ofs + 0x2000 + 16 * Strings_unit);
  memset(s, 'x', sim::at(Pages_ofs + 0x3000) - s);
  s[10] = 0;
  // The first NUL ends the long feature, the second is the empty string after it, at 0x102fff.
  sim::at(Pages_ofs + 0x3000)[-2] = 0;
  sim::at(Pages_ofs + 0x3000)[-1] = 0;
  no_panic([&] { find_kip(m, 0); });
}

TEST_F(Kernel_pages, kopts_by_header_or_behind_the_kip)
{
  struct Case
  {
    char const *what;
    unsigned long kip_ofs, kopts_header, kopts_ofs;
    char const *line;
  };
  // Without a header the KIP's end is rounded up to a page. From 0xeb0 the record ends at 0xeb0 +
  // 0x158 = 0x1008, already in the next page, so the options are expected at 0x2000 instead of
  // 0x1000.
  Case const cases[] = {
    { "by its header", Pages_ofs, Pages_ofs + 0x2000, Pages_ofs + 0x2000,
      "  found kernel options (via ELF) at %lx\n" },
    { "behind a page-aligned KIP", Pages_ofs, 0, Pages_ofs + 0x1000,
      "  assuming kernel options directly following the KIP.\n" },
    // The KIP's end raised to a page: 0x10 + 344 ends in the KIP's page.
    { "behind a KIP off its page", Pages_ofs + 0x10, 0, Pages_ofs + 0x1000,
      "  assuming kernel options directly following the KIP.\n" },
    { "behind a KIP near its page's end", Pages_ofs + 0xeb0, 0,
      Pages_ofs + 0x2000,
      "  assuming kernel options directly following the KIP.\n" },
  };
  for (Case const &c : cases)
    {
      SetUp();
      auto m = kernel(c.kip_ofs, c.kopts_header);
      kopts_at(c.kopts_ofs);
      Qz_kernel_options::Options *o = nullptr;
      std::string out = no_panic([&] {
        // No KIP is written in this test: find_kopts() gets just its address, and the place of the
        // options follows from that and the record's size.
        o = find_kopts(m, sim::at(c.kip_ofs), 0);
      });
      EXPECT_EQ(o, reinterpret_cast<Qz_kernel_options::Options *>(
                     sim::at(c.kopts_ofs))) << c.what;
      EXPECT_EQ(out, hex_msg(c.line, at(c.kopts_ofs))) << c.what;
    }
}

TEST_F(Kernel_pages, kopts_outside_the_segments_or_on_the_kip_stops)
{
  struct Case
  {
    char const *what;
    unsigned long kip_ofs, kopts_ofs;
    std::string message;
  };
  // No options header is written for these: the place alone must lead to the stop. In the last
  // case +0x100 falls within the KIP's 0x158 bytes.
  Case const cases[] = {
    { "between the segments", Pages_ofs, Pages_ofs + 0x3000,
      hex_msg("kernel options page at 0x%lx (188 bytes): not inside the "
              "kernel's loaded segments", at(Pages_ofs + 0x3000)) },
    { "outside RAM", Pages_ofs, sim::Size + 0x10,
      hex_msg("kernel options page at 0x%lx (188 bytes): not inside the "
              "kernel's loaded segments", at(sim::Size + 0x10)) },
    { "on the KIP", Pages_ofs, Pages_ofs + 0x100,
      hex_msg("kernel options page at 0x%lx overlaps the kernel info page "
              "at 0x%lx", at(Pages_ofs + 0x100), at(Pages_ofs)) },
  };
  for (Case const &c : cases)
    {
      SetUp();
      auto m = kernel(c.kip_ofs, c.kopts_ofs);
      std::string out = expect_reboot([&] {
        find_kopts(m, sim::at(c.kip_ofs), 0);
      });
      EXPECT_EQ(out, hex_msg("  found kernel options (via ELF) at %lx\n",
                             at(c.kopts_ofs)) + c.message + Prompt) << c.what;
    }
}

TEST_F(Kernel_pages, descriptor_area_in_the_segments_apart_from_the_pages)
{
  struct Case
  {
    char const *what;
    unsigned desc_offset, slots;
    std::string message;                // empty: accepted
  };
  unsigned long const kip = at(Pages_ofs), kopts = at(Pages_ofs + 0x1000);
  Case const cases[] = {
    { "behind the KIP", 344, 16, "" },
    // The descriptors are 32-bit words: 4 bytes are all they need.
    { "on 4 bytes, right behind the KIP", 348, 16, "" },
    { "on 4 bytes", 0x404, 16, "" },
    { "up to the options page", 0x1000 - 64, 8, "" },
    { "to the segment's end", 0x2000, 0x200, "" },
    { "no slots", 0x2000, 0, "" },
    { "on 2 bytes", 0x402, 16,
      hex_msg("KIP memory descriptors at 0x%lx: not 4-byte aligned",
              kip + 0x402) },
    { "over the options page", 0x1000 - 64, 9,
      hex_msg("KIP memory descriptors at 0x%lx (72 bytes) overlap the kernel "
              "options page at 0x%lx", kip + 0x1000 - 64, kopts) },
    { "past the segment", 0x2000, 0x201,
      hex_msg("KIP memory descriptors at 0x%lx (4104 bytes): not inside the "
              "kernel's loaded segments", kip + 0x2000) },
    { "far behind", 0xfff8, 0xffff,
      hex_msg("KIP memory descriptors at 0x%lx (524280 bytes): not inside the "
              "kernel's loaded segments", kip + 0xfff8) },
  };
  for (Case const &c : cases)
    {
      SetUp();
      auto m = kernel(Pages_ofs, Pages_ofs + 0x1000);
      Kip_descriptor_area a = kip_descriptor_area(
        m, 0, kip_at(Pages_ofs, c.desc_offset, c.slots),
        kopts_at(Pages_ofs + 0x1000));
      // The kernel's ELF file may be preset before the area is checked.
      memset(const_cast<char *>(m.start), 0x5a, m.size());
      if (c.message.empty())
        EXPECT_EQ(no_panic([&] { check_kip_descriptor_area(a); }), "")
          << c.what;
      else
        EXPECT_EQ(expect_reboot([&] { check_kip_descriptor_area(a); }),
                  c.message + Prompt) << c.what;
    }
}

} // namespace

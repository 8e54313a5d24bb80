// The ELF walker: header checks, placement checks, segment types, the
// callback protocol, the header search and the aligned copy.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "elf_builder.h"
#include "exec.h"

namespace {

// One callback as the walker made it, without the handle. record() fills it by position, and the
// first six members share a type, so a swapped order would compile unnoticed.
struct Call
{
  unsigned long file_ofs, file_size, mem_addr, v_addr, mem_size, align;
  exec_sectype_t type;
};

// Filled by record() and emptied by walk(), so it describes the latest walk only.
std::vector<Call> calls;
int stop_at = -1;   // index of the call that returns non-zero
int stop_value = 0;

int record(Elf_handle *, unsigned long file_ofs, unsigned long file_size,
           unsigned long mem_addr, unsigned long v_addr,
           unsigned long mem_size, unsigned long align, exec_sectype_t t)
{
  calls.push_back({file_ofs, file_size, mem_addr, v_addr, mem_size, align, t});
  // The call was pushed just before, so size() - 1 is its own index and the stopping call is
  // recorded too. With stop_at at -1 no index matches.
  return (int)calls.size() - 1 == stop_at ? stop_value : 0;
}

// The module ends where the vector ends, so a shortened image gives a shorter module. The handle
// points into img, which must outlive it.
Elf_handle handle_for(std::vector<unsigned char> const &img)
{
  char const *s = reinterpret_cast<char const *>(img.data());
  return Elf_handle{{s, s + img.size(), "img"}};
}

struct Walk
{
  int result;
  std::string error;
  unsigned long entry;
};

Walk walk(std::vector<unsigned char> const &img,
          exec_handler_func_t *h = record)
{
  calls.clear();
  Elf_handle e = handle_for(img);
  // Both start values are markers: a message that was never set shows up as "unset", and an entry
  // still at 0xdeadbeef proves that a rejected image left the caller's variable alone.
  char const *err = "unset";
  unsigned long entry = 0xdeadbeef;
  int r = exec_load_elf(h, &e, &err, &entry);
  return {r, err, entry};
}

// The stop settings are global, so a test that left them set would cut short the walks of the next
// one.
class Exec : public testing::Test
{
protected:
  void SetUp() override { calls.clear(); stop_at = -1; stop_value = 0; }
};

TEST_F(Exec, rejected_headers)
{
  using elf::Phdr;
  struct Case
  {
    char const *what;
    void (*spoil)(std::vector<unsigned char> &);
    char const *error;
  };
  // Byte 18 holds the machine, 28 the table's offset and 42 the entry size; the program headers
  // start at 52 and 84. The module has 0x100 bytes, so a table at 0x100 - 63 is one byte short of
  // two 32-byte headers. File offset 0xffffff80 plus 0x80 bytes wraps to 0 in 32 bits, and a check
  // on that sum would accept it.
  static Case const cases[] = {
    { "not ELF", [](auto &v) { v[0] = 0x7e; }, "no ELF executable" },
    { "64-bit", [](auto &v) { v[4] = 2; }, "wrong ELF architecture" },
    { "big-endian", [](auto &v) { v[5] = 2; }, "wrong ELF architecture" },
    { "x86", [](auto &v) { elf::put16(&v[18], 3); }, "wrong ELF architecture" },
    { "shorter than a header", [](auto &v) { v.resize(51); },
      "ELF header outside the module" },
    { "table past the end", [](auto &v) { elf::put32(&v[28], 0x100); },
      "program header table outside the module" },
    { "last header cut off", [](auto &v) { elf::put32(&v[28], 0x100 - 63); },
      "program header table outside the module" },
    { "file data past the end", [](auto &v) { elf::put32(&v[52 + 16], 0x101); },
      "segment file data outside the module" },
    { "file offset wraps", [](auto &v) { elf::put32(&v[52 + 4], 0xffffff80); },
      "segment file data outside the module" },
    { "file size above memory size",
      [](auto &v) { elf::put32(&v[52 + 32 + 20], 0x0f); },
      "segment file size exceeds memory size" },
    // Overlapping headers would hide the second segment's memory size.
    { "entries of 16 bytes", [](auto &v) { elf::put16(&v[42], 16); },
      "program header entries smaller than 32 bytes" },
    { "entries of 31 bytes", [](auto &v) { elf::put16(&v[42], 31); },
      "program header entries smaller than 32 bytes" },
  };

  for (Case const &c : cases)
    {
      // Two loadable segments with data at 0x80..0x100 and 0x80..0x90.
      auto img = elf::image(0x8000, {
        { elf::Pt_load, 0x80, 0, 0x1000, 0x80, 0x80, elf::Pf_r, 4 },
        { elf::Pt_load, 0x80, 0, 0x2000, 0x10, 0x10, elf::Pf_r, 4 },
      }, 0x100);
      c.spoil(img);
      // Where only the second segment is bad, the first still must not reach the callback: the
      // walker has to check all headers before it hands on any.
      Walk w = walk(img);
      EXPECT_EQ(-1, w.result) << c.what;
      EXPECT_EQ(c.error, w.error) << c.what;
      EXPECT_EQ(0xdeadbeefUL, w.entry) << c.what;
      // Nothing is handed on from an image with a bad header.
      EXPECT_TRUE(calls.empty()) << c.what;
    }
}

TEST_F(Exec, placement_checks_only_bind_loadable_segments)
{
  // A note whose data lies beyond the module is not copied by anyone, and a
  // segment that ends exactly at the module's end is inside.
  auto img = elf::image(0, {
    { elf::Pt_note, 0x1000, 0, 0, 0x10, 0, elf::Pf_r, 4 },
    { elf::Pt_load, 0x80, 0, 0x1000, 0x80, 0x100, elf::Pf_r, 4 },
  }, 0x100);
  // 0x80 + 0x80 is exactly the module's length of 0x100. The larger memory size does not matter,
  // as only file data must lie inside.
  Walk w = walk(img);
  EXPECT_EQ(0, w.result);
  EXPECT_EQ("", w.error);
  EXPECT_EQ(2u, calls.size());
}

TEST_F(Exec, no_program_headers_sets_entry_without_callbacks)
{
  // e_phoff is meaningless without headers, even far past the module's
  // end (where forming the table's address would already overflow).
  for (uint32_t phoff : { 52u, 0xffffffcbu })
    {
      std::vector<unsigned char> img = elf::image(0x12345678, {});
      elf::put32(img.data() + 28, phoff);
      Walk w = walk(img);
      EXPECT_EQ(0, w.result) << phoff;
      EXPECT_EQ("", w.error) << phoff;
      EXPECT_EQ(0x12345678UL, w.entry) << phoff;
      EXPECT_TRUE(calls.empty()) << phoff;
    }
  // Without headers their entry size does not matter.
  for (uint16_t entsize : { 32, 0 })
    {
      auto img = elf::image(0x12345678, {});
      elf::put16(&img[42], entsize);
      Walk w = walk(img);
      EXPECT_EQ(0, w.result);
      EXPECT_EQ("", w.error);
      EXPECT_EQ(0x12345678UL, w.entry);
      EXPECT_TRUE(calls.empty());
    }
}

TEST_F(Exec, larger_header_entries_are_stepped_over)
{
  // 40-byte entries: the walker steps by the entry size, not by 32.
  auto img = elf::image(0, {}, 0x100);
  // The entries start at 52 and 92. A step of 32 would look for the second at 84, inside the first
  // one's zero padding, take it for a null header and leave one callback instead of two.
  elf::put16(&img[42], 40);
  elf::put16(&img[44], 2);
  for (unsigned i = 0; i < 2; ++i)
    {
      unsigned char *p = &img[52 + 40 * i];
      uint32_t f[8] = { elf::Pt_load, 0x80, 0, 0x1000 * (i + 1), 0x10, 0x20,
                        elf::Pf_r, 4 };
      for (unsigned j = 0; j < 8; ++j)
        elf::put32(p + 4 * j, f[j]);
    }
  Walk w = walk(img);
  EXPECT_EQ(0, w.result);
  ASSERT_EQ(2u, calls.size());
  EXPECT_EQ(0x1000UL, calls[0].mem_addr);
  EXPECT_EQ(0x2000UL, calls[1].mem_addr);
}

TEST_F(Exec, segment_types_and_arguments)
{
  struct Case { uint32_t p_type, p_flags; exec_sectype_t expected; };
  // The expected value joins a part for the segment type with access bits: read 1, write 2,
  // execute 4, whereas ELF has read 4 and execute 1. A readable, executable load segment gives
  // 0x300 + 1 + 4 = 0x305. The note and the stack header have no type part, so their access bits
  // stand alone.
  static Case const cases[] = {
    { elf::Pt_load, elf::Pf_r | elf::Pf_x, 0x305 },
    { elf::Pt_load, elf::Pf_r | elf::Pf_w | elf::Pf_x, 0x307 },
    { elf::Pt_dynamic, elf::Pf_r | elf::Pf_w, 0x10003 },
    { elf::Pt_kip, elf::Pf_r | elf::Pf_w, 0x100003 },
    { elf::Pt_kopts, 0, 0x110000 },
    { elf::Pt_note, elf::Pf_r, 0x1 },
    { 0x6474e551 /* PT_GNU_STACK */, elf::Pf_w, 0x2 },
  };

  for (Case const &c : cases)
    {
      auto img = elf::image(0, {
        { c.p_type, 0x40, 0x11000, 0x1000, 0x8, 0x20, c.p_flags, 0x10 } },
        0x100);
      Walk w = walk(img);
      ASSERT_EQ(0, w.result);
      ASSERT_EQ(1u, calls.size());
      EXPECT_EQ(c.expected, calls[0].type) << std::hex << c.p_type;
    }

  // The fields go to the parameters in the documented order.
  Call const &a = calls[0];
  EXPECT_EQ(0x40UL, a.file_ofs);
  EXPECT_EQ(0x8UL, a.file_size);
  EXPECT_EQ(0x1000UL, a.mem_addr);
  EXPECT_EQ(0x11000UL, a.v_addr);
  EXPECT_EQ(0x20UL, a.mem_size);
  EXPECT_EQ(0x10UL, a.align);
}

TEST_F(Exec, null_headers_are_skipped_and_a_nonzero_result_stops)
{
  auto img = elf::image(0, {
    { elf::Pt_load, 0, 0, 0x1000, 0, 0, 0, 0 },
    { 0, 0, 0, 0x2000, 0, 0, 0, 0 },
    { elf::Pt_load, 0, 0, 0x3000, 0, 0, 0, 0 },
    { elf::Pt_load, 0, 0, 0x4000, 0, 0, 0, 0 },
  });

  Walk w = walk(img);
  EXPECT_EQ(0, w.result);
  ASSERT_EQ(3u, calls.size());
  EXPECT_EQ(0x1000UL, calls[0].mem_addr);
  EXPECT_EQ(0x3000UL, calls[1].mem_addr);
  EXPECT_EQ(0x4000UL, calls[2].mem_addr);

  // The index counts callbacks, not headers, so 1 is the header at 0x3000. Its 7 comes back as the
  // result, the message stays empty because a stop is no error, and 0x4000 is not visited.
  stop_at = 1;
  stop_value = 7;
  w = walk(img);
  EXPECT_EQ(7, w.result);
  EXPECT_EQ("", w.error);
  EXPECT_EQ(2u, calls.size());
}

TEST(Exec_find_hdr, first_header_of_the_wanted_kind)
{
  auto img = elf::image(0, {
    { elf::Pt_load, 0, 0, 0x1000, 0, 0x100, elf::Pf_r, 4 },
    { elf::Pt_kip, 0, 0, 0x2000, 0, 0x1000, elf::Pf_r, 4 },
    { elf::Pt_kopts, 0, 0, 0x3000, 0, 0x200, elf::Pf_r | elf::Pf_w, 4 },
    { elf::Pt_kopts, 0, 0, 0x4000, 0, 0x300, elf::Pf_r, 4 },
  });
  char const *s = reinterpret_cast<char const *>(img.data());
  Boot_modules::Module m{s, s + img.size(), "k"};
  char const *err;

  // Hdr_info also serves as the handle, so the callback can leave start and size in it. A match
  // returns 1, which ends the walk at the first of the two kopts headers.
  Hdr_info kopts(m, Seg_kind_kopts);
  EXPECT_EQ(1, exec_load_elf(qz_exec_find_hdr, &kopts, &err, 0));
  EXPECT_EQ(0x3000u, kopts.start);
  EXPECT_EQ(0x200u, kopts.size);

  Hdr_info kip(m, Seg_kind_kip);
  EXPECT_EQ(1, exec_load_elf(qz_exec_find_hdr, &kip, &err, 0));
  EXPECT_EQ(0x2000u, kip.start);

  Hdr_info dyn(m, Seg_kind_dynamic);
  // Without a match the walk runs to its end and returns 0, so it also has to cope with the null
  // entry pointer.
  EXPECT_EQ(0, exec_load_elf(qz_exec_find_hdr, &dyn, &err, 0));
  EXPECT_EQ(0u, dyn.start);
}

TEST(Memcpy_aligned, copies_exactly_size_bytes)
{
  for (size_t size : { 0u, 7u, 8u, 63u, 64u, 65u, 200u, 1000u })
    {
      alignas(8) unsigned char src[1024 + 16];
      alignas(8) unsigned char dst[1024 + 16];
      for (size_t i = 0; i < sizeof(src); ++i)
        src[i] = (unsigned char)(i * 7 + 3);
      // Bytes left at 0x5a show what the copy did not touch. Starting at dst + 8 keeps the 8-byte
      // alignment and leaves guard bytes on both sides, as the largest copy ends at 1008 of 1040.
      memset(dst, 0x5a, sizeof(dst));

      memcpy_aligned(dst + 8, src + 8, size);

      for (size_t i = 0; i < sizeof(dst); ++i)
        {
          bool inside = i >= 8 && i < 8 + size;
          ASSERT_EQ(inside ? src[i] : 0x5a, dst[i])
            << "size " << size << " byte " << i;
        }
    }
}

}

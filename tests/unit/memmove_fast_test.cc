// The overlap-safe burst copy against a byte-by-byte reference, for every
// relative alignment, short and long lengths and both overlap directions.

#include <gtest/gtest.h>

#include <vector>

#include "memmove_fast.h"

namespace {

// What memmove must produce: the source as it was before the copy.
void reference_move(unsigned char *dst, unsigned char const *src, size_t n)
{
  std::vector<unsigned char> tmp(src, src + n);
  for (size_t i = 0; i < n; ++i)
    dst[i] = tmp[i];
}

void fill_pattern(std::vector<unsigned char> &b)
{
  for (size_t i = 0; i < b.size(); ++i)
    b[i] = (unsigned char)(i * 131 + (i >> 8) * 7 + 1);
}

// Runs one copy within a buffer (so source and target may overlap) and
// compares the whole buffer, guard bytes included, with the reference.
::testing::AssertionResult check(size_t buf_size, size_t src_ofs,
                                 size_t dst_ofs, size_t n)
{
  // 8-aligned storage so that offsets 0..7 are the alignments mod 8.
  std::vector<unsigned long long> store_a((buf_size + 7) / 8);
  std::vector<unsigned long long> store_b((buf_size + 7) / 8);
  std::vector<unsigned char> init(buf_size);
  fill_pattern(init);
  unsigned char *a = reinterpret_cast<unsigned char *>(store_a.data());
  unsigned char *b = reinterpret_cast<unsigned char *>(store_b.data());
  memcpy(a, init.data(), buf_size);
  memcpy(b, init.data(), buf_size);

  memmove_fast(a + dst_ofs, a + src_ofs, n);
  reference_move(b + dst_ofs, b + src_ofs, n);

  for (size_t i = 0; i < buf_size; ++i)
    if (a[i] != b[i])
      return ::testing::AssertionFailure()
             << "src+" << src_ofs << " dst+" << dst_ofs << " n=" << n
             << ": byte " << i << " is " << int(a[i]) << ", expected "
             << int(b[i]);
  return ::testing::AssertionSuccess();
}

TEST(Memmove_fast, disjoint_every_alignment_and_short_length)
{
  // Source block at 16+s, target block at 512+d: far enough apart for all
  // lengths up to 300, with guard bytes on all sides.
  for (size_t s = 0; s < 8; ++s)
    for (size_t d = 0; d < 8; ++d)
      for (size_t n = 0; n <= 300; ++n)
        {
          ASSERT_TRUE(check(1024, 16 + s, 512 + d, n));
          ASSERT_TRUE(check(1024, 512 + s, 16 + d, n));
        }
}

TEST(Memmove_fast, overlapping_both_directions)
{
  // Distances around the word and block sizes, target above (moving up,
  // must copy from the top) and below the source.
  static int const deltas[] = { 1, 2, 3, 4, 5, 7, 8, 9, 12, 31, 32, 33, 36,
                                63, 64, 65, 100 };
  for (size_t s = 0; s < 8; ++s)
    for (int delta : deltas)
      for (size_t n = 0; n <= 300; ++n)
        {
          size_t src = 128 + s;
          ASSERT_TRUE(check(640, src, src + delta, n));
          ASSERT_TRUE(check(640, src, src - delta, n));
        }
}

TEST(Memmove_fast, same_place_and_large_blocks)
{
  EXPECT_TRUE(check(256, 40, 40, 100));

  static size_t const sizes[] = { 4096, 4097, 65536 + 5, (1u << 20) + 7 };
  for (size_t n : sizes)
    for (size_t s : { 0u, 3u })
      for (size_t d : { 0u, 3u, 6u })
        {
          size_t buf = 2 * n + 64;
          EXPECT_TRUE(check(buf, 8 + s, n + 24 + d, n));       // disjoint
          EXPECT_TRUE(check(buf, 8 + s, 8 + 4096 + d, n));     // up, overlap
          EXPECT_TRUE(check(buf, 8 + 4096 + s, 8 + d, n));     // down, overlap
        }
}

}

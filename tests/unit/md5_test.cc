// The loader's MD5 against the digests of RFC 1321 and of lengths around
// the block and padding boundaries (computed with another implementation).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "md5_digest.h"

namespace {

std::string digest_of(void const *data, unsigned long size)
{
  unsigned char d[Md5_size];
  char text[Md5_text_size + 1];
  md5(data, size, d);
  md5_text(d, text);
  return text;
}

TEST(Md5, rfc1321_test_suite)
{
  struct Case { char const *in, *md5; };
  Case const cases[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
     "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"1234567890123456789012345678901234567890"
     "1234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (Case const &c : cases)
    EXPECT_EQ(digest_of(c.in, std::string(c.in).size()), c.md5) << c.in;
}

// Tails that fit the last block, that need a second one, whole blocks; the
// data at an odd address, so that no alignment is assumed.
TEST(Md5, lengths_around_the_block_boundaries)
{
  struct Case { unsigned long size; char const *md5; };
  Case const cases[] = {
    {0, "d41d8cd98f00b204e9800998ecf8427e"},
    {1, "8666683506aacd900bbd5a74ac4edf68"},
    {55, "52c0e574e1198de5fe3f8f11440dcb1b"},
    {56, "46c9907fc908ee68b1e7b8e71286a518"},
    {63, "a62f6d59e837867693f042f5b8f5a236"},
    {64, "7160b8fb5e9e4023d549c3971fbaeead"},
    {65, "70bd662e7aefbda85a0f7244167b7897"},
    {119, "e84905d4214f4d1ca56c2cdcc152b143"},
    {120, "e3eb5a6c8669ea01a8c185b8abc8a5dc"},
    {127, "acce2474d6cc8302120d09c818d17ef7"},
    {128, "10b2da1a82f16d99a81a7203fe9f02cb"},
    {1000, "10046f077f2082ac19676b8079f1cb1a"},
  };
  std::vector<unsigned char> buf(1 + 1000);
  for (unsigned i = 0; i < 1000; ++i)
    buf[1 + i] = (unsigned char)(i * 7 + 3);
  for (Case const &c : cases)
    EXPECT_EQ(digest_of(buf.data() + 1, c.size), c.md5) << c.size;
}

} // namespace

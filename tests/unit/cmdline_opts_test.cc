#include <gtest/gtest.h>

#include "cmdline_opts.h"

namespace {

TEST(Check_arg, FindsFirstOccurrenceThatStartsAWord)
{
  struct Case
  {
    char const *cmdline;
    char const *arg;
    int at;   // offset of the result, -1 for none
  };
  Case const cases[] = {
    { "-wait", "-wait", 0 },
    { "-waitfor", "-wait", 0 },            // what follows is not examined
    { "x-wait -wait", "-wait", 7 },        // search goes on behind a miss
    { "a-wait", "-wait", -1 },
    { "--wait", "-wait", -1 },
    { "-noserial\t-wait", "-wait", 10 },
    { "a\n-wait", "-wait", 2 },
    { "a\v-wait", "-wait", 2 },
    { "a\f-wait", "-wait", 2 },
    { "a\r-wait", "-wait", 2 },
    { "-mem=1M@0 -mem=2M@0", "-mem=", 0 },
    { "x-mem=1M@0 -mem=2M@0", "-mem=", 11 },
    { "-wai", "-wait", -1 },
    { "", "-wait", -1 },
    // The retry starts one character behind the rejected occurrence, so an
    // occurrence that begins inside the rejected one is still found.
    { "ba a a", "a a", 3 },
  };

  for (Case const &c : cases)
    {
      char const *r = check_arg_str(c.cmdline, c.arg);
      int at = r ? int(r - c.cmdline) : -1;
      EXPECT_EQ(at, c.at) << '"' << c.cmdline << "\" / " << c.arg;
      EXPECT_EQ(check_arg(c.cmdline, c.arg), r) << c.cmdline;
    }
}

TEST(Check_arg, NullCommandLineHasNoOptions)
{
  EXPECT_EQ(check_arg(nullptr, "-wait"), nullptr);
}

TEST(Parse_memvalue, NumbersWithSizeSuffixes)
{
  struct Case
  {
    char const *s;
    int ret;
    unsigned long val;
    int consumed;
  };
  Case const cases[] = {
    { "4K", 0, 4096, 2 },
    { "4k", 0, 4096, 2 },
    { "3M", 0, 3ul << 20, 2 },
    { "2G", 0, 2ul << 30, 2 },
    { "16m", 0, 16, 2 },                   // lower-case m, g: no suffix
    { "1g", 0, 1, 1 },
    { "0x10M@0", 0, 16ul << 20, 5 },
    { "010", 0, 8, 3 },                    // C notation: octal
    { "123", 0, 123, 3 },
    { "5G", 0, 1ul << 30, 2 },             // 32-bit arithmetic wraps
    { "4096M", 0, 0, 5 },
    { "0x400000k", 0, 0, 9 },
    { "", 0, 0, 0 },
    { "@0", 0, 0, 0 },
    { "0xFFFFFFFF", 1, 0xfffffffful, 10 },
    { "4294967295", 1, 0xfffffffful, 10 },
    { "0x1FFFFFFFF", 1, 0xfffffffful, 11 },   // overflow of the conversion
  };

  for (Case const &c : cases)
    {
      unsigned long val = 0xdead;
      char *ep = nullptr;
      EXPECT_EQ(parse_memvalue(c.s, &val, &ep), c.ret) << c.s;
      EXPECT_EQ(val, c.val) << c.s;
      if (c.ret == 0)
        {
          EXPECT_EQ(ep - c.s, c.consumed) << c.s;
        }
    }
}

TEST(Parse_mem_layout, SizeAtOffset)
{
  struct Case
  {
    char const *s;
    bool accepted;
    unsigned long sz, offset;
  };
  Case const cases[] = {
    { "4k@0x8000", true, 4096, 0x8000 },
    { "64M@0", true, 64ul << 20, 0 },
    { "256M@0x20000000", true, 256ul << 20, 0x20000000 },
    { "1M@1G", true, 1ul << 20, 1ul << 30 },
    { "1M@", true, 1ul << 20, 0 },         // no digits: offset 0
    { "1M@0x1000 -x", true, 1ul << 20, 0x1000 },
    { "0@0x1000", false, 0, 0 },
    { "64M", false, 0, 0 },
    { "64M 0", false, 0, 0 },
    { "16m@0", false, 0, 0 },
    { "0xFFFFFFFF@0", false, 0, 0 },
    { "1M@0xFFFFFFFF", false, 0, 0 },
    { "4096M@0", false, 0, 0 },            // wraps to size 0
  };

  for (Case const &c : cases)
    {
      unsigned long sz = 0, offset = 0;
      int r = parse_mem_layout(c.s, &sz, &offset);
      EXPECT_EQ(r == 0, c.accepted) << c.s;
      if (c.accepted)
        {
          EXPECT_EQ(sz, c.sz) << c.s;
          EXPECT_EQ(offset, c.offset) << c.s;
        }
    }
}

TEST(Get_memory_max_size, MebibytesAfterTheOption)
{
  struct Case
  {
    char const *cmdline;
    unsigned long long cap;
  };
  Case const cases[] = {
    { nullptr, ~0ULL },
    { "", ~0ULL },
    { "-mem=64M@0", ~0ULL },
    { "-maxmem=256", 0x10000000ULL },
    { "-maxmem=256M", 0x10000000ULL },     // the conversion stops at M
    { "-wait -maxmem=16 -maxmem=32", 16ULL << 20 },
    { "x-maxmem=16", ~0ULL },
    { "-maxmem=0", 0 },
    { "-maxmem=0x100", 0 },                // decimal only
    // Shifted in 64 bits: 4 GiB and more do not wrap to a few MiB.
    { "-maxmem=4095", 0xfff00000ULL },
    { "-maxmem=4096", 0x100000000ULL },
    { "-maxmem=5000", 5000ULL << 20 },
    { "-maxmem=8192", 0x200000000ULL },
    // The conversion's overflow value: far above any RAM.
    { "-maxmem=99999999999", 0xffffffffULL << 20 },
  };

  for (Case const &c : cases)
    EXPECT_EQ(get_memory_max_size(c.cmdline), c.cap)
      << (c.cmdline ? c.cmdline : "(null)");
}

} // namespace

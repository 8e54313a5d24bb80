// The entry code's rule for the image end word, in the form the planner
// can share.

#include <gtest/gtest.h>

#include "image_end_rule.h"

namespace {

using Image_end_rule::first_ram_end;
using Image_end_rule::image_end;

// Only the Cortex-A72 row gives 0x40000000. The other Cortex rows share 0x3F000000 and both ARM11
// rows give 0x20000000, so the two families must stay distinguishable by the ID word.
TEST(Image_end_rule, FirstRamBlockByTheBootCpu)
{
  EXPECT_EQ(first_ram_end(0x410FB767), 0x20000000ul);   // ARM1176
  EXPECT_EQ(first_ram_end(0x410FC075), 0x3F000000ul);   // Cortex-A7
  EXPECT_EQ(first_ram_end(0x410FD034), 0x3F000000ul);   // Cortex-A53
  EXPECT_EQ(first_ram_end(0x410FD083), 0x40000000ul);   // Cortex-A72
  EXPECT_EQ(first_ram_end(0x410FC0F4), 0x3F000000ul);   // another Cortex
  EXPECT_EQ(first_ram_end(0x4107B020), 0x20000000ul);   // ARM11 MPCore
}

unsigned long const Link_run = 0x01000400, Data = 0x01015000, Ram = 0x3F000000;

struct Case
{
  char const *what;
  unsigned long end_word, run_now, expected;
};

// The end word is a link-time address, so it is shifted by run_now - Link_run before it is
// compared with Ram, while the result stays unshifted. Ram - 0x1000 loaded 0x1000 higher ends
// exactly at Ram and is kept; loaded 0x2000 higher it would end at Ram + 0x1000, so Data is
// returned instead.
TEST(Image_end_rule, TakenOnlyBehindTheLoaderAndWithinRamWhereverItLies)
{
  Case const cases[] = {
    { "at the link address", 0x01100000, Link_run, 0x01100000 },
    { "loaded low", 0x01100000, 0x8400, 0x01100000 },
    { "no module data", Data, Link_run, Data },
    { "inside the loader", Data - 4, Link_run, Data },
    { "up to the end of RAM", Ram, Link_run, Ram },
    { "past RAM", Ram + 4, Link_run, Data },
    { "past RAM where loaded", Ram - 0x1000, Link_run + 0x2000, Data },
    { "up to RAM where loaded", Ram - 0x1000, Link_run + 0x1000, Ram - 0x1000 },
    { "high above", 0x80000000, Link_run, Data },
  };
  for (Case const &c : cases)
    EXPECT_EQ(image_end(c.end_word, c.run_now, Link_run, Data, Ram), c.expected)
      << c.what;
}

} // namespace

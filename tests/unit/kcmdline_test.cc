/*
 * Runs the kernel command line parser on an options page in host memory and checks both what it
 * writes and what it leaves alone. Each case starts from a page filled with a marker byte; parse()
 * hands it to the parser and captures the output, after which the tests read flags and fields back
 * by byte offset. The tables thus fix the page layout as well as the matching rules. Cases in a
 * loop call SetUp() again, since flags accumulate and stored fields persist.
 */
#include <gtest/gtest.h>

#include <string.h>
#include <string>

#include "koptions.h"
#include "test_platform.h"

using Qz_kernel_options::Options;

namespace {

// An options page as the kernel image carries it: every field that the
// parser may write holds a marker, so that untouched fields show.
class Kcmdline_test : public testing::Test
{
protected:
  void SetUp() override
  {
    memset(page, 0x5a, sizeof(page));
    lko = reinterpret_cast<Options *>(page + 1);   // packed: any address
    store32(0, 0x517A4B43);
    store32(4, 3);
    // Flags start at zero because the parser adds bits to what is already there; marker bits would
    // mix with the result.
    store32(8, 0);
  }

  // Copies bytewise because the page starts at an odd offset in the buffer, where a direct 32-bit
  // access could be misaligned.
  void store32(unsigned off, qz_uint32_t v) { memcpy(page + 1 + off, &v, 4); }
  qz_uint32_t load32(unsigned off) const
  {
    qz_uint32_t v;
    memcpy(&v, page + 1 + off, 4);
    return v;
  }

  qz_uint32_t flags() const { return load32(8); }

  std::string parse(char const *cmdline)
  {
    return capture_stdout([&] { kcmdline_parse(cmdline, lko); });
  }

  static constexpr qz_uint32_t Marker = 0x5a5a5a5a;
  // The extra byte on either side of the options serves as a guard against writes just outside
  // them.
  unsigned char page[1 + sizeof(Options) + 1];
  Options *lko;
};

// EXPECT_EQ binds its arguments by reference, which before C++17 requires this definition outside
// the class.
constexpr qz_uint32_t Kcmdline_test::Marker;

TEST_F(Kcmdline_test, BooleanOptionsSetTheirBits)
{
  struct Case
  {
    char const *cmdline;
    qz_uint32_t flags;
  };
  Case const cases[] = {
    { "kernel -wait", 0x1 },
    { "kernel -serial_esc", 0x2 },         // " -esc" does not match inside
    { "kernel -noserial", 0x4 },
    { "kernel -noscreen", 0x8 },
    { "kernel -esc", 0x10 },
    { "kernel -nokdg", 0x20 },
    { "kernel -nohlt", 0x80 },
    { "kernel -apic", 0x100 },
    { "kernel -loadcnt", 0x200 },
    { "kernel -watchdog", 0x400 },
    { "kernel -irq0", 0x2000 },
    { "kernel -nosfn", 0x8000 },
    { "kernel -kdg_never_stop", 0x10000 },
    { "kernel -waiting", 0x1 },            // longer word still counts
    { "-wait", 0 },                        // needs the blank before it
    { "kernel\t-wait", 0 },
    { "kernel x-wait", 0 },
    { "kernel -wait -wait", 0x1 },
    { "kernel -apic -nohlt -esc", 0x190 },
    { "kernel", 0 },
    { "", 0 },
  };

  for (Case const &c : cases)
    {
      SetUp();
      EXPECT_EQ(parse(c.cmdline), "") << c.cmdline;
      EXPECT_EQ(flags(), c.flags) << c.cmdline;
    }
}

// Bits already in the page survive, known to the parser or not: 0x80000041 with 0x20 added gives
// 0x80000061.
TEST_F(Kcmdline_test, FlagsAreOnlyEverAdded)
{
  store32(8, 0x80000041);
  parse("kernel -nokdg");
  EXPECT_EQ(flags(), 0x80000061u);
}

// The name must be followed by '=' or a blank, and only its first occurrence counts. The value may
// have leading blanks and a sign, and its prefix selects the base: 010 is 8, 0x100 is 256. Text
// without digits still sets the flag and stores 0.
TEST_F(Kcmdline_test, NumericOptionsStoreTheirValue)
{
  // Field offsets in the page: kmemsize 12, tbuf_entries 180, out_buf 184.
  struct Case
  {
    char const *cmdline;
    unsigned offset;
    qz_uint32_t flag;
    bool set;
    qz_uint32_t value;
  };
  Case const cases[] = {
    { "k -kmemsize=0x2000000", 12, 0x20000, true, 0x2000000 },
    { "k -kmemsize 12", 12, 0x20000, true, 12 },
    { "k -kmemsize=010", 12, 0x20000, true, 8 },
    { "k -kmemsize=  77 -x", 12, 0x20000, true, 77 },
    { "k -kmemsize=abc", 12, 0x20000, true, 0 },
    { "k -kmemsize=1 -kmemsize=2", 12, 0x20000, true, 1 },
    // A malformed first occurrence hides a later good one.
    { "k -kmemsizex -kmemsize=5", 12, 0x20000, false, Marker },
    { "k -kmemsize", 12, 0x20000, false, Marker },
    { "k-kmemsize=5", 12, 0x20000, false, Marker },
    { "k -tbuf_entries=", 180, 0x40000, true, 0 },
    { "k -tbuf_entries=0x100", 180, 0x40000, true, 0x100 },
    { "k -out_buf=4096", 184, 0x80000, true, 4096 },
    { "k -out_buf=-1", 184, 0x80000, true, 0xffffffff },
    { "k -out_buf=+9", 184, 0x80000, true, 9 },
    // A signed conversion: beyond its range it stays at the largest value.
    { "k -out_buf=0x80000000", 184, 0x80000, true, 0x7fffffff },
  };

  for (Case const &c : cases)
    {
      SetUp();
      EXPECT_EQ(parse(c.cmdline), "") << c.cmdline;
      EXPECT_EQ(flags(), c.set ? c.flag : 0) << c.cmdline;
      EXPECT_EQ(load32(c.offset), c.value) << c.cmdline;
      // The two fields not named on the command line must still hold the marker, which catches a
      // value stored at a wrong offset.
      for (unsigned other : { 12u, 180u, 184u })
        {
          if (other == c.offset)
            continue;
          EXPECT_EQ(load32(other), Marker) << c.cmdline << " @" << other;
        }
    }
}

// The blank ending an empty value still counts as the one before the next option, so "-kdg_cmd=
// -wait" sets 0x800000 and 0x1.
TEST_F(Kcmdline_test, KdgCmdTakesOneWord)
{
  struct Case
  {
    char const *cmdline;
    qz_uint32_t flags;
    char const *kdg_cmd;   // null: field untouched
  };
  Case const cases[] = {
    { "kernel -kdg_cmd=JS -nokdg", 0x800020, "JS" },
    { "kernel -kdg_cmd JS", 0x800000, "JS" },
    { "kernel -kdg_cmd=", 0x800000, "" },
    { "kernel -kdg_cmd= -wait", 0x800001, "" },
    { "kernel -kdg_cmd=a\tb c", 0x800000, "a\tb" },   // only a blank ends it
    { "kernel -kdg_cmd", 0, nullptr },
    { "kernel -kdg_cmdJS -kdg_cmd=x", 0, nullptr },
  };

  for (Case const &c : cases)
    {
      SetUp();
      parse(c.cmdline);
      EXPECT_EQ(flags(), c.flags) << c.cmdline;
      if (c.kdg_cmd)
        EXPECT_STREQ(lko->kdg_cmd, c.kdg_cmd) << c.cmdline;
      else
        for (unsigned i = 0; i < sizeof(lko->kdg_cmd); ++i)
          ASSERT_EQ(page[1 + 52 + i], 0x5a) << c.cmdline << " byte " << i;
    }
}

TEST_F(Kcmdline_test, OverlongKdgCmdIsCutTo127Characters)
{
  std::string value(200, 'q');
  // L is the last character that fits and X the first one cut. With the terminator the text fills
  // 128 bytes, from offset 52 up to 180. The -nohlt behind the overlong word must still be found.
  value[126] = 'L';
  value[127] = 'X';
  parse(("kernel -kdg_cmd=" + value + " -nohlt").c_str());
  EXPECT_EQ(flags(), 0x800080u);
  EXPECT_EQ(std::string(lko->kdg_cmd), value.substr(0, 127));
  // The field ends there: the next field is untouched.
  EXPECT_EQ(load32(180), Marker);
}

TEST_F(Kcmdline_test, OutdatedComOptionsWarnAndChangeNothing)
{
  std::string const warning =
    "WARNING: Command line options -comport, -comspeed and -comirq\n"
    "         have been moved to kelvarine and are shared between\n"
    "         Morvek and kelvarine now. Please remove them from\n"
    "         your Morvek command line, they do not have an effect\n"
    "         there.\n";

  // Unlike the other options, these match without a blank in front, as in x-comirq, and two of
  // them on one line still give a single warning.
  for (char const *cmdline : { "kernel -comport 1", "kernel -comspeed=9600",
                               "kernel x-comirq=4 -comport" })
    {
      SetUp();
      EXPECT_EQ(parse(cmdline), warning) << cmdline;
      EXPECT_EQ(flags(), 0u) << cmdline;
    }

  SetUp();
  EXPECT_EQ(parse("kernel -comport -wait"), warning);
  EXPECT_EQ(flags(), 0x1u);
}

TEST_F(Kcmdline_test, LeavesFieldsWithoutOptionsAlone)
{
  // Neighbouring bytes differ here, so shifted or copied content shows up, which a uniform marker
  // would hide. The pattern also overwrites magic and version; the options are expected to take
  // effect regardless.
  for (unsigned i = 0; i < sizeof(page); ++i)
    page[i] = i * 7 + 1;
  store32(8, 0);
  unsigned char before[sizeof(page)];
  memcpy(before, page, sizeof(page));
  parse("kernel -wait -kmemsize=4 -tbuf_entries=5 -out_buf=6 -kdg_cmd=x");

  // magic, version, uart, core_spin_addr, the tail of kdg_cmd and the
  // bytes around the page keep the image's content.
  auto unchanged = [&](unsigned from, unsigned to) {
    for (unsigned i = from; i < to; ++i)
      EXPECT_EQ(page[i], before[i]) << "byte " << i - 1;
  };
  unchanged(0, 1 + 8);
  unchanged(1 + 16, 1 + 52);
  // The value "x" takes two bytes with its terminator, so the untouched tail of kdg_cmd begins at
  // 52 + 2; the rest of the field is not cleared.
  unchanged(1 + 52 + 2, 1 + 180);
  unchanged(1 + 188, sizeof(page));
  EXPECT_EQ(flags(), 0x1u | 0x20000 | 0x40000 | 0x80000 | 0x800000);
  EXPECT_EQ(load32(12), 4u);
  EXPECT_EQ(load32(180), 5u);
  EXPECT_EQ(load32(184), 6u);
}

} // namespace

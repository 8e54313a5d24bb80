/*
 * Checks how a loader command line becomes options: flags, values, memory entries and the list of
 * words with the kind each was taken for. The tests go through parsed(), which runs the parser on
 * one static object that still holds the previous call's results, then returns a copy. words()
 * turns the recorded text and length pairs into strings that can be compared with an expected
 * list.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "loader_cmdline.h"

namespace {

using O = Loader_options;

Loader_options parsed(char const *cmdline)
{
  static Loader_options o;
  parse_loader_options(cmdline, &o);
  return o;
}

std::vector<std::pair<std::string, O::Kind>> words(Loader_options const &o)
{
  std::vector<std::pair<std::string, O::Kind>> w;
  // word_count also counts words that found no room in the array, so it can exceed Max_words and
  // must not bound the loop alone.
  for (unsigned i = 0; i < o.word_count && i < O::Max_words; ++i)
    w.emplace_back(std::string(o.words[i].text, o.words[i].len),
                   o.words[i].kind);
  return w;
}

TEST(Loader_options, WordsAreMatchedByTheirBeginning)
{
  Loader_options o = parsed(" -waitx\tx-wait -noserial -modaddr 0x2000000 "
                            "-modaddr=7 -frob -presetmem=0x1ff -verify\n");
  EXPECT_TRUE(o.wait);       // what follows the name is not examined
  EXPECT_TRUE(o.noserial);
  EXPECT_TRUE(o.verify);
  EXPECT_TRUE(o.modaddr_given);
  EXPECT_EQ(o.modaddr, 0x2000000UL);   // the first occurrence counts
  EXPECT_TRUE(o.presetmem);
  // 0x1ff is cut to its low byte, 0xff.
  EXPECT_EQ(o.presetmem_value, 0xff);
  EXPECT_EQ(o.max_mem, ~0ULL);
  // A value after a space is a word of its own, Modaddr_value; one after = stays part of the
  // option's word.
  std::vector<std::pair<std::string, O::Kind>> expected = {
    { "-waitx", O::Wait }, { "x-wait", O::Unmatched },
    { "-noserial", O::Noserial }, { "-modaddr", O::Modaddr },
    { "0x2000000", O::Modaddr_value }, { "-modaddr=7", O::Modaddr },
    { "-frob", O::Unmatched }, { "-presetmem=0x1ff", O::Presetmem },
    { "-verify", O::Verify },
  };
  EXPECT_EQ(words(o), expected);
}

TEST(Loader_options, OptionValuesAsTheLoaderReadsThem)
{
  struct Case
  {
    char const *cmdline;
    bool modaddr_given;
    unsigned long modaddr;
    bool presetmem;
    unsigned char preset;
  };
  Case const cases[] = {
    { "", false, 0, false, 0 },
    { "-modaddr", true, 0, false, 0 },         // nothing behind the end
    { "-modaddr=0x1001", true, 0x1001, false, 0 },
    { "-modaddr:0x3000", true, 0x3000, false, 0 },   // any one separator
    { "-modaddr junk", true, 0, false, 0 },
    { "-modaddr 0xffffffff", true, 0xffffffffUL, false, 0 },
    { "-presetmem=junk", false, 0, true, 0 },
    { "-presetmem=0xaa -presetmem=1", false, 0, true, 0xaa },
  };
  for (Case const &c : cases)
    {
      Loader_options o = parsed(c.cmdline);
      EXPECT_EQ(o.modaddr_given, c.modaddr_given) << c.cmdline;
      EXPECT_EQ(o.modaddr, c.modaddr) << c.cmdline;
      EXPECT_EQ(o.presetmem, c.presetmem) << c.cmdline;
      EXPECT_EQ(o.presetmem_value, c.preset) << c.cmdline;
    }
}

TEST(Loader_options, EveryMemEntryThatParsesInOrder)
{
  Loader_options o = parsed("-mem=64M@0 -mem=16m@0 x-mem=1M@0 -mem=4k@0x8000 "
                            "-maxmem=256M -maxmem=16");
  // -mem=16m@0 and x-mem=1M@0 leave neither an entry nor a gap, so 4k@0x8000, with 4 << 10 = 4096
  // bytes, lands at index 1.
  ASSERT_EQ(o.mem_count, 2u);
  EXPECT_EQ(o.mem[0].size, 64UL << 20);
  EXPECT_EQ(o.mem[0].offset, 0UL);
  EXPECT_EQ(o.mem[1].size, 4096UL);
  EXPECT_EQ(o.mem[1].offset, 0x8000UL);
  EXPECT_EQ(o.max_mem, 256ULL << 20);
}

TEST(Loader_options, AParseStartsAfresh)
{
  // The result is dropped; what counts is the wait flag, memory entry and address left behind in
  // the static object.
  parsed("-wait -mem=1M@0 -modaddr=5");
  Loader_options o = parsed("-noserial");
  EXPECT_FALSE(o.wait);
  EXPECT_FALSE(o.modaddr_given);
  EXPECT_EQ(o.mem_count, 0u);
  EXPECT_EQ(o.word_count, 1u);
}

TEST(Loader_options, WordsBeyondTheKeptOnesStillCount)
{
  std::string line;
  for (unsigned i = 0; i < O::Max_words; ++i)
    line += "x ";
  // This is word Max_words + 1: too late to be listed, yet still evaluated as an option.
  line += "-modaddr=0x4000";
  Loader_options o = parsed(line.c_str());
  EXPECT_EQ(o.word_count, O::Max_words + 1);
  EXPECT_TRUE(o.modaddr_given);
  EXPECT_EQ(o.modaddr, 0x4000UL);
}

} // namespace

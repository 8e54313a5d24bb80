/*
 * Checks that the value of -utest_opts= on the command line is copied over the placeholders in a
 * KIP's list of strings. Each case builds a KIP from a string list, runs the setup with stdout
 * captured, and compares the printed text and the string area byte by byte. The patch works in
 * place: no string may change its length, and the end of the list must not move.
 */
#include <gtest/gtest.h>

#include <string>

#include "utest_feature.h"
#include "test_kip.h"
#include "test_platform.h"

namespace {

// Compared with the whole captured output, so a repeated warning would fail a case too.
std::string const Warning =
  "Warning: -utest_opts= argument too long for feature placeholder. "
  "Truncated to fit.\n";

// NUL-separated strings written as a list of texts.
std::string strs(std::initializer_list<char const *> texts)
{
  std::string s;
  for (char const *t : texts)
    {
      s += t;
      // Appending a C string leaves out its terminator, so it is added by hand; std::string holds
      // embedded NULs.
      s += '\0';
    }
  return s;
}

TEST(Utest_feature, PatchesPlaceholdersInTheKip)
{
  struct Case
  {
    char const *what;
    char const *cmdline;
    // Both have the same length in each case, because patching only overwrites characters.
    std::string before, after;
    std::string out;
  };
  // The room is what follows the '=' up to the NUL. With the value 12345, rooms of 7, 2 and 5
  // become 12345XX, 12 and 12345: spare characters stay, and only the second is cut and causes the
  // warning. The first string is the version text and is never patched; an empty string ends the
  // list.
  Case const cases[] = {
    { "five characters into eight of room", "kernel -utest_opts=abcde -x",
      strs({ "Morvek", "utest_opts=XXXXXXXX", "io" }),
      strs({ "Morvek", "utest_opts=abcdeXXX", "io" }), "" },
    { "five characters into three of room", "kernel -utest_opts=abcde",
      strs({ "Morvek", "utest_opts=XXX", "io" }),
      strs({ "Morvek", "utest_opts=abc", "io" }), Warning },
    { "exactly the room", "kernel -utest_opts=abc\tfoo",
      strs({ "Morvek", "utest_opts=XXX" }),
      strs({ "Morvek", "utest_opts=abc" }), "" },
    { "placeholder without room", "kernel -utest_opts=a",
      strs({ "Morvek", "utest_opts=", "io" }),
      strs({ "Morvek", "utest_opts=", "io" }), Warning },
    { "every placeholder, each to its room", "k -utest_opts=12345",
      strs({ "Morvek", "utest_opts=XXXXXXX", "io", "utest_opts=YY",
             "utest_opts=ZZZZZ" }),
      strs({ "Morvek", "utest_opts=12345XX", "io", "utest_opts=12",
             "utest_opts=12345" }), Warning },
    { "value followed by white space is empty", "kernel -utest_opts= -x",
      strs({ "Morvek", "utest_opts=XXXX" }),
      strs({ "Morvek", "utest_opts=XXXX" }), "" },
    { "value empty at the end of the text", "kernel -utest_opts=",
      strs({ "Morvek", "utest_opts=XXXX" }),
      strs({ "Morvek", "utest_opts=XXXX" }), "" },
    { "no placeholder", "kernel -utest_opts=abcde",
      strs({ "Morvek", "utest_optsXXXXX", "xutest_opts=XXXX" }),
      strs({ "Morvek", "utest_optsXXXXX", "xutest_opts=XXXX" }), "" },
    { "the version text is no placeholder", "kernel -utest_opts=abcde",
      strs({ "utest_opts=VVVVVVVV", "io" }),
      strs({ "utest_opts=VVVVVVVV", "io" }), "" },
    { "placeholder behind the end of the list", "kernel -utest_opts=abc",
      strs({ "Morvek", "", "utest_opts=XXXX" }),
      strs({ "Morvek", "", "utest_opts=XXXX" }), "" },
    { "option absent", "kernel -utest_optsabc -x",
      strs({ "Morvek", "utest_opts=XXXX" }),
      strs({ "Morvek", "utest_opts=XXXX" }), "" },
    { "option not starting a word", "kernel x-utest_opts=abc",
      strs({ "Morvek", "utest_opts=XXXX" }),
      strs({ "Morvek", "utest_opts=XXXX" }), "" },
    { "first word of the text counts", "-utest_opts=ab",
      strs({ "Morvek", "utest_opts=XXXX" }),
      strs({ "Morvek", "utest_opts=abXX" }), "" },
  };

  for (Case const &c : cases)
    {
      // A fresh KIP for each case, since the call modifies it.
      Test_kip k(c.before);
      std::string out = capture_stdout([&] {
        search_and_setup_utest_feature(c.cmdline, k.kip());
      });
      EXPECT_EQ(out, c.out) << c.what;
      // Built with an explicit length, as the area contains NULs that would end a plain C string.
      std::string area(k.strings(), c.after.size());
      EXPECT_EQ(area, c.after) << c.what;
      // The list still ends where it did.
      EXPECT_EQ(k.strings()[c.after.size()], '\0') << c.what;
    }
}

TEST(Utest_feature, NullCommandLineDoesNothing)
{
  std::string const s = strs({ "Morvek", "utest_opts=XXXX" });
  Test_kip k(s);
  EXPECT_EQ(capture_stdout([&] { search_and_setup_utest_feature(nullptr, k.kip()); }),
            "");
  // The area is the list plus the one empty string that closes it.
  EXPECT_EQ(k.string_area(), s + '\0');
}

} // namespace

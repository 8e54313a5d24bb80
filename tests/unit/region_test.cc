/*
 * Checks the address region type on its own: construction, bounds, comparisons and printed forms.
 * Both bounds are inclusive, so a region covers at least one byte. Broken invariants end in an
 * assertion, whose text expect_reboot() hands back for comparison. The printing tests capture
 * standard output and compare it literally, because column widths and the shortening of names are
 * part of what is checked.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "region.h"
#include "test_platform.h"

using testing::HasSubstr;

namespace {

// Builds the message from the colon before the function name onwards. Whatever is printed ahead of
// that is not compared, which is why the callers search for a substring.
std::string assertion_text(char const *function, char const *cond)
{
  return std::string(": ") + function + ": Assertion `" + cond
         + "' failed.\nAssertion\n";
}

// An unexpected panic then fails the test instead of spinning.
class Region_test : public testing::Test
{
protected:
  Test_platform platform;
  Platform_scope scope{&platform};
};

TEST_F(Region_test, StartSizeCoversSizeBytes)
{
  Region r = Region::start_size(16, 16, ".x", Region::Boot, 3);
  EXPECT_EQ(r.begin(), 16u);
  // 16 + 16 - 1: the end is the last byte covered, not the one after it.
  EXPECT_EQ(r.end(), 31u);
  EXPECT_EQ(r.size(), 16u);
  EXPECT_STREQ(r.name(), ".x");
  EXPECT_EQ(r.type(), Region::Boot);
  EXPECT_EQ(r.sub_type(), 3);

  // The end is computed in 64 bits even though the size is 32-bit.
  Region high = Region::start_size(0xfffff000ULL, 0x2000);
  EXPECT_EQ(high.end(), 0x100000fffULL);

  unsigned data[4];
  // Takes a number of elements, while the resulting size is in bytes.
  Region a = Region::array(data, 4);
  EXPECT_EQ(a.begin(), (unsigned long)data);
  EXPECT_EQ(a.size(), sizeof(data));

  // A lone address gives a one-byte region without a name, of type No_mem.
  Region probe(&data[1]);
  EXPECT_EQ(probe.begin(), (unsigned long)&data[1]);
  EXPECT_EQ(probe.end(), probe.begin());
  EXPECT_EQ(probe.name(), nullptr);
  EXPECT_EQ(probe.type(), Region::No_mem);
}

TEST_F(Region_test, InvariantViolationsAssert)
{
  // A size of 0 cannot be expressed with inclusive bounds, so it is refused by an assertion of its
  // own.
  EXPECT_THAT(expect_reboot([] { Region::start_size(0x1000, 0); }),
              HasSubstr(assertion_text("start_size", "size > 0")));
  EXPECT_THAT(expect_reboot([] { Region(5, 4); }),
              HasSubstr(assertion_text("Region", "_begin <= _end")));
  // Passing the top of the 64-bit space wraps the end below the begin.
  EXPECT_THAT(expect_reboot([] { Region::start_size(~0ULL, 2); }),
              HasSubstr(assertion_text("Region", "_begin <= _end")));

  Region one(4, 4);
  EXPECT_EQ(one.size(), 1u);
}

TEST_F(Region_test, BoundSettersStoreBeforeChecking)
{
  Region r(16, 31);
  EXPECT_THAT(expect_reboot([&] { r.end(15); }),
              HasSubstr(assertion_text("end", "_begin <= _end")));
  // The setter has already stored the value when the assertion fires, so the region is left with
  // its end below its begin.
  EXPECT_EQ(r.end(), 15u);

  Region s(16, 31);
  EXPECT_THAT(expect_reboot([&] { s.begin(32); }),
              HasSubstr(assertion_text("begin", "_begin <= _end")));
  EXPECT_EQ(s.begin(), 32u);

  Region t(16, 31);
  // Each setter checks against the other bound as it stands. To move 16 to 31 up to 100 to 200,
  // the end has to be set first.
  t.begin(31);
  t.end(100);
  EXPECT_EQ(t.size(), 70u);
}

TEST_F(Region_test, Relations)
{
  struct Case
  {
    Region a, b;
    // below is a < b, which holds only when a ends before b begins; sharing one byte, as 16 to 32
    // and 32 to 47 do, is an overlap instead.
    bool below, overlaps, contains;
  };
  Case const cases[] = {
    { Region(16, 31), Region(32, 47), true, false, false },
    { Region(32, 47), Region(16, 31), false, false, false },
    { Region(16, 32), Region(32, 47), false, true, false },
    { Region(16, 47), Region(16, 31), false, true, true },
    { Region(16, 47), Region(32, 47), false, true, true },
    { Region(16, 47), Region(16, 47), false, true, true },
    { Region(16, 31), Region(16, 32), false, true, false },
    { Region(16, 47), Region(20, 20), false, true, true },
    { Region(20, 20), Region(16, 47), false, true, false },
  };
  for (Case const &c : cases)
    {
      SCOPED_TRACE(testing::Message() << "[" << c.a.begin() << ", "
                   << c.a.end() << "] vs [" << c.b.begin() << ", "
                   << c.b.end() << "]");
      EXPECT_EQ(c.a < c.b, c.below);
      EXPECT_EQ(c.a.overlaps(c.b), c.overlaps);
      // Overlap must not depend on which side asks, unlike contains().
      EXPECT_EQ(c.b.overlaps(c.a), c.overlaps);
      EXPECT_EQ(c.a.contains(c.b), c.contains);
    }
}

TEST_F(Region_test, OnlyZeroZeroIsInvalid)
{
  EXPECT_TRUE(Region(0, 0).invalid());
  // The single-address form yields 0 to 0 and so counts as invalid too.
  EXPECT_TRUE(Region(0ULL).invalid());
  EXPECT_FALSE(Region(0, 1).invalid());
  EXPECT_FALSE(Region(1, 1).invalid());
}

TEST_F(Region_test, PrintShowsBeginEndAndSize)
{
  EXPECT_EQ(capture_stdout([] { Region(16, 31).print(); }),
            "  [       10,        1f] {       10}");
  EXPECT_EQ(capture_stdout([] { Region(0x100000000ULL, 0x1ffffffffULL)
                                  .print(); }),
            "  [100000000, 1ffffffff] {100000000}");
  // Wider values push the columns out rather than being cut.
  EXPECT_EQ(capture_stdout([] { Region(0, 0x1234567890ULL).print(); }),
            "  [        0, 1234567890] {1234567891}");
}

TEST_F(Region_test, VprintNamesTypeAndName)
{
  // Indexed by the numeric value of the type, so the order has to match the enumeration from
  // No_mem to Info.
  static char const *const type_names[] =
    { "Gap   ", "Kern  ", "Sigma0", "Boot  ", "Root  ", "Arch  ", "Ram   ",
      "Info  " };
  for (int t = Region::No_mem; t <= Region::Info; ++t)
    EXPECT_EQ(capture_stdout([t] {
                Region(0x1000, 0x1fff, ".ram", Region::Type(t)).vprint();
              }),
              std::string("    [     1000,      1fff] {     1000} ")
                + type_names[t] + " ram\n");

  struct Case { char const *name, *shown; };
  // The shown name loses a leading dot and ends at the first blank, so a command line appears
  // without its arguments. A null name prints as nothing.
  Case const cases[] = {
    { nullptr, "" },
    { ".kelvarine", "kelvarine" },
    { "/boot/bin/sigma0 -v -x", "/boot/bin/sigma0" },
    { " leading-blank", "" },
    { "", "" },
  };
  for (Case const &c : cases)
    EXPECT_EQ(capture_stdout([&] {
                Region(0x1000, 0x1fff, c.name, Region::Root).vprint();
              }),
              std::string("    [     1000,      1fff] {     1000} Root   ")
                + c.shown + "\n")
      << (c.name ? c.name : "(null)");
}

TEST_F(Region_test, PrintModuleNameShowsTailOfFirstWord)
{
  std::string hundred;
  for (int i = 0; i < 100; ++i)
    hundred += char('a' + i % 26);
  // 56 characters is the longest word printed in full. Of the 100-character word the last 56
  // remain, which begin at index 44.
  std::string exact56 = hundred.substr(0, 56);
  // The arguments must be cut off before the tail is taken, or they would use up part of the 56
  // characters.
  std::string long_with_args = hundred + " arg1 arg2";

  struct Case { char const *name, *alt; std::string shown; };
  // The alternative text replaces a null name only; an empty name or one starting with a blank
  // prints nothing.
  Case const cases[] = {
    { nullptr, "[no name]", "[no name]" },
    { "", "alt", "" },
    { " arg", "alt", "" },
    { "x", "", "x" },
    { "rom/roottask arg", "", "rom/roottask" },
    { exact56.c_str(), "", exact56 },
    { hundred.c_str(), "", hundred.substr(44) },
    { long_with_args.c_str(), "", hundred.substr(44) },
  };
  for (Case const &c : cases)
    EXPECT_EQ(capture_stdout([&] { print_module_name(c.name, c.alt); }),
              c.shown)
      << (c.name ? c.name : "(null)");
}

}

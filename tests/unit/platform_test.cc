/*
 * Checks how a platform is chosen from a table and what the defaults do for address translation,
 * kernel start and reboot. Test objects append their probe() and init() calls to one shared
 * vector, so a test can compare the selected pointer and the exact call sequence. Each selection
 * test starts with that vector empty and no current platform. The default tests install a
 * Test_platform and read the text printed up to the reboot.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform.h"
#include "support.h"
#include "test_platform.h"

namespace {

// Records the order of probe() and init() calls over all instances.
std::vector<std::string> calls;

class Probing_platform : public Test_platform
{
public:
  Probing_platform(char const *name, bool answer) : _name(name), _answer(answer) {}

  bool probe() override
  {
    calls.push_back(std::string("probe ") + _name);
    return _answer;
  }
  void init() override
  {
    calls.push_back(std::string("init ") + _name);
    // init() may already rely on being the current platform.
    EXPECT_EQ(Platform_base::platform, this);
  }

private:
  char const *_name;
  bool _answer;
};

class Select_platform_test : public testing::Test
{
protected:
  // The vector outlives a single test, so entries from an earlier one would otherwise show up in
  // the comparison.
  void SetUp() override { calls.clear(); }

  Platform_scope none{ nullptr };
  Probing_platform a{ "a", true }, b{ "b", true };
  Probing_platform no_x{ "x", false }, no_y{ "y", false };
};

TEST_F(Select_platform_test, PicksFirstEntryThatProbesAndInitialisesOnlyIt)
{
  struct Case
  {
    char const *what;
    std::vector<Platform_base *> table;
    Platform_base *selected;
    std::vector<std::string> calls;
  };
  Case const cases[] = {
    { "empty table", {}, nullptr, {} },
    { "null entry skipped", { nullptr, &a }, &a, { "probe a", "init a" } },
    { "two that probe: second never asked", { &a, &b }, &a,
      { "probe a", "init a" } },
    { "refusal goes on to the next", { &no_x, &b, &a }, &b,
      { "probe x", "probe b", "init b" } },
    { "none probes", { &no_x, nullptr, &no_y }, nullptr,
      { "probe x", "probe y" } },
  };

  for (Case const &c : cases)
    {
      calls.clear();
      // Selection leaves the pointer alone when nothing probes, so without this reset "none
      // probes" would still see &b from the case before it.
      Platform_base::platform = nullptr;
      Platform_base::select_platform(c.table.data(),
                                     c.table.data() + c.table.size());
      EXPECT_EQ(Platform_base::platform, c.selected) << c.what;
      EXPECT_EQ(calls, c.calls) << c.what;
    }
}

TEST_F(Select_platform_test, NoSuccessfulProbeLeavesCurrentPlatformAlone)
{
  Platform_base::platform = &b;
  // The only entry refuses, so b must survive as the current platform.
  Platform_base *table[] = { &no_x };
  Platform_base::select_platform(table, table + 1);
  EXPECT_EQ(Platform_base::platform, &b);
}

TEST_F(Select_platform_test, IterateWalksTheLinkedTable)
{
  // The host build links an empty table.
  Platform_base::iterate_platforms();
  EXPECT_EQ(Platform_base::platform, nullptr);
  EXPECT_TRUE(calls.empty());
}

TEST(Platform_defaults, AddressTranslationIsIdentityOnLow32Bits)
{
  Test_platform p;
  EXPECT_EQ(p.to_phys(0xffffffffu), 0x00000000ffffffffULL);
  EXPECT_EQ(p.to_phys(0x01000000u), 0x01000000ULL);
  // Bits above 31 are dropped: 0x100001000 becomes 0x1000.
  EXPECT_EQ(p.to_virt(0x100001000ULL), 0x1000u);
  EXPECT_EQ(p.to_virt(0xfffff000ULL), 0xfffff000u);
}

unsigned kernel_calls;
// Stands in for a kernel entry that comes back; a plain function cannot capture, hence the global
// counter.
void returning_kernel() { ++kernel_calls; }

TEST(Platform_defaults, BootKernelCallsEntryAndExitsWhenItReturns)
{
  Test_platform p;
  Platform_scope scope(&p);
  set_stdio_uart(nullptr);
  kernel_calls = 0;
  std::string out = expect_reboot([&] {
    p.boot_kernel(reinterpret_cast<unsigned long>(&returning_kernel));
  });
  EXPECT_EQ(kernel_calls, 1u);
  EXPECT_EQ(out, "\n\x1b[1mKey press reboots...\x1b[m\nRebooting.\n\n");
}

TEST(Platform_defaults, RebootArchResetsThroughCurrentPlatform)
{
  struct Counting : Test_platform
  {
    unsigned n = 0;
    // Counts first and then hands over to the base, whose reboot behaviour expect_reboot() depends
    // on.
    void reboot() override { ++n; Test_platform::reboot(); }
  } p;
  Platform_scope scope(&p);
  expect_reboot([] { reboot_arch(); });
  EXPECT_EQ(p.n, 1u);
}

} // namespace

/*
 * Follows console output from number formatting down to the UART. Formatting is tested on a
 * private backend that records each call; the operator tests put a local stream on top of it. The
 * global streams cout and cerr share one backend and therefore one number base, and what they
 * print ends up at the UART set with set_stdio_uart(). Tests that alter these globals have to
 * restore them, since later tests in the same process use them too.
 */
#include <gtest/gtest.h>

#include <stdint.h>
#include <string>
#include <vector>

#include "basic_ostream.h"
#include "delete_report.h"
#include "support.h"
#include "uart_base.h"

namespace {

// Keeps every emission separately: numbers must go out in one call.
class Recording_backend : public Qz::IOBackend
{
public:
  using Qz::IOBackend::write;
  // This override would hide the number and modifier overloads of the base class, which the tests
  // call on the same object; the using declaration keeps them visible.
  void write(char const *str, unsigned len) override
  { calls.emplace_back(str, len); }

  std::string text() const
  {
    std::string s;
    for (auto const &c : calls)
      s += c;
    return s;
  }

  std::vector<std::string> calls;
};

// The console UART: collects what the console output sends it.
class Recording_uart : public Qz::Uart
{
public:
  bool startup(Qz::Io_register_block const *) override { return true; }
  void shutdown() override {}
  bool change_mode(Transfer_mode, Baud_rate) override { return true; }
  int get_char(bool) const override { return -1; }
  int char_avail() const override { return 0; }
  // Claims the full count as sent, so a caller has no remainder to retry. The method is const in
  // the interface, which is why bytes is mutable.
  int write(char const *s, unsigned long count, bool) const override
  {
    bytes.append(s, count);
    return count;
  }
  bool enable_rx_irq(bool) override { return true; }

  mutable std::string bytes;
};

// Makes a Recording_uart the console for the lifetime of the fixture, and
// puts the shared stream backend back into decimal mode afterwards.
class Console : public testing::Test
{
protected:
  void SetUp() override
  {
    _old = uart();
    set_stdio_uart(&con);
  }
  void TearDown() override
  {
    // The console pointer must be put back here, before the fixture and con in it are destroyed,
    // or it would dangle.
    set_stdio_uart(_old);
    Qz::cout.be_mode(10);
  }

  Recording_uart con;

private:
  Qz::Uart *_old;
};

struct Number_case
{
  int mode;
  unsigned long long value;
  char const *text;
};

TEST(IOBackend, UnsignedFormInTheCurrentBase)
{
  Number_case const cases[] = {
    {10, 0, "0"},
    {16, 0, "0"},
    {16, 255, "ff"},
    {10, 255, "255"},
    {10, 18446744073709551615ULL, "18446744073709551615"},
    {16, 18446744073709551615ULL, "ffffffffffffffff"},
    {16, 0x1000000000ULL, "1000000000"},
  };
  for (auto const &c : cases)
    {
      Recording_backend b;
      b.mode(c.mode);
      b.write(c.value, -1);
      // Comparing the whole call list, not the joined text, also fails when a number is emitted
      // digit by digit.
      EXPECT_EQ(b.calls, std::vector<std::string>{c.text})
        << "base " << c.mode << " value " << c.value;
    }
}

struct Signed_case
{
  int mode;
  long long value;
  char const *text;
};

// INT64_MIN is the delicate row: its magnitude 0x8000000000000000 does not fit a long long, so
// negating the signed value would overflow.
TEST(IOBackend, SignedFormInTheCurrentBase)
{
  Signed_case const cases[] = {
    {10, 0, "0"},
    {16, 0, "0"},
    {16, -255, "-ff"},
    {10, -1, "-1"},
    {10, 9223372036854775807LL, "9223372036854775807"},
    {10, INT64_MIN, "-9223372036854775808"},
    {16, INT64_MIN, "-8000000000000000"},
  };
  for (auto const &c : cases)
    {
      Recording_backend b;
      b.mode(c.mode);
      // The second argument is 5 here and -1 in the unsigned test, yet zero is still expected as a
      // bare "0": it does not pad the number.
      b.write(c.value, 5);
      EXPECT_EQ(b.calls, std::vector<std::string>{c.text})
        << "base " << c.mode << " value " << c.value;
    }
}

struct Fixed_case
{
  unsigned long long value;
  unsigned char base;
  unsigned char len;
  char pad;
  std::string text;
};

// A len of 0 gives the natural width; otherwise len both pads and cuts, keeping the low digits:
// 1234567 with len 3 becomes "567". Widths above 30 are capped, so len 40 for 0xff yields 28 pad
// characters plus two digits, the same as len 30.
TEST(IOBackend, FixedWidthForm)
{
  Fixed_case const cases[] = {
    {255, 16, 4, '0', "00ff"},
    {255, 16, 2, '0', "ff"},
    {255, 16, 1, '0', "f"},
    {0, 10, 3, ' ', "  0"},
    {5, 10, 0, ' ', "5"},
    {255, 16, 40, '.', std::string(28, '.') + "ff"},
    {255, 16, 30, '.', std::string(28, '.') + "ff"},
    {255, 2, 0, ' ', "11111111"},
    // Only 30 digits are rendered; the most significant ones are lost.
    {~0ULL, 2, 0, ' ', std::string(30, '1')},
    {~0ULL, 2, 40, ' ', std::string(30, '1')},
    {1234567, 10, 3, '0', "567"},
    // Outside 2 to 16 there are no digits to render with: decimal.
    {42, 0, 0, ' ', "42"},
    {42, 17, 4, '0', "0042"},
  };
  for (auto const &c : cases)
    {
      Recording_backend b;
      // The form ignores the backend's base.
      b.mode(16);
      b.write(c.value, c.base, c.len, c.pad);
      EXPECT_EQ(b.calls, std::vector<std::string>{c.text})
        << "value " << c.value << " base " << int(c.base) << " len "
        << int(c.len);
    }
}

TEST(IOBackend, NewBackendWritesDecimal)
{
  Recording_backend b;
  EXPECT_EQ(b.mode(), 10);
  b.write(42ULL, -1);
  EXPECT_EQ(b.text(), "42");
}

TEST(IOBackend, OnlyDecAndHexSwitchTheBase)
{
  Recording_backend b;
  // Hex is selected first so that the ignored modifiers 8 and 0 are tested against a base other
  // than the initial 10.
  b.write(Qz::hex);
  EXPECT_EQ(b.mode(), 16);
  b.write(Qz::IOModifier(8));
  EXPECT_EQ(b.mode(), 16);
  b.write(Qz::IOModifier(0));
  EXPECT_EQ(b.mode(), 16);
  b.write(Qz::dec);
  EXPECT_EQ(b.mode(), 10);
  b.write(Qz::IOModifier(16));
  EXPECT_EQ(b.mode(), 16);
}

TEST(IOBackend, OtherBasesSetThroughModeRenderInThatBaseOrDecimal)
{
  struct { int mode; char const *text; } const cases[] = {
    {2, "101"}, {8, "5"}, {0, "5"}, {1, "5"}, {17, "5"}, {-16, "5"},
  };
  for (auto const &c : cases)
    {
      Recording_backend b;
      b.mode(c.mode);
      b.write(5ULL, -1);
      EXPECT_EQ(b.text(), c.text) << "mode " << c.mode;
    }
  // Unlike the fixed-width form, this one must have room for all 64 binary digits.
  Recording_backend b;
  b.mode(2);
  b.write(~0ULL, -1);
  EXPECT_EQ(b.text(), std::string(64, '1'));
}

TEST(IOModifier, ComparesByValue)
{
  EXPECT_TRUE(Qz::IOModifier(16) == Qz::hex);
  EXPECT_TRUE(Qz::IOModifier(10) != Qz::hex);
  EXPECT_EQ(Qz::hex.mod, 16);
  EXPECT_EQ(Qz::dec.mod, 10);
}

TEST(BasicOStream, OperatorsForwardToTheBackend)
{
  Recording_backend b;
  Qz::BasicOStream s(&b);
  s << "x=" << Qz::hex << 255u << " " << Qz::dec << 255u;
  EXPECT_EQ(b.calls,
            (std::vector<std::string>{"x=", "ff", " ", "255"}));
}

// Pointers carry no 0x prefix. Both starting bases are needed: from 16 alone, a base left in hex
// would go unnoticed.
TEST(BasicOStream, PointersPrintInHexAndKeepTheBase)
{
  void const *p = reinterpret_cast<void const *>(uintptr_t(0x1234abcd));
  for (int mode : {10, 16})
    {
      Recording_backend b;
      Qz::BasicOStream s(&b);
      s.be_mode(mode);
      s << p;
      EXPECT_EQ(b.text(), "1234abcd");
      EXPECT_EQ(s.be_mode(), mode);
    }
}

TEST(BasicOStream, WithoutBackendEverythingIsDropped)
{
  Qz::BasicOStream s(nullptr);
  s << "text" << 5u << Qz::hex << static_cast<void const *>(&s);
  s.write("abc", 3);
  s.write(-5LL, -1);
  s.write(5ULL, -1);
  s.write(5ULL, 10, 4, '0');
  s.write(Qz::dec);
  // Setting the base is dropped as well, so the getter still reports 10 rather than the 16 just
  // requested.
  s.be_mode(16);
  EXPECT_EQ(s.be_mode(), 10);
}

TEST(Streams, BoundDuringStaticConstruction)
{
  ASSERT_NE(Qz::cout.iob, nullptr);
  EXPECT_EQ(Qz::cout.iob, Qz::cerr.iob);
  EXPECT_EQ(Qz::cout.be_mode(), 10);
}

// A second initialisation would show in two ways: cout would point back to the shared backend, or
// that backend would lose the base 16 set here.
TEST(Streams, IostreamInitBindsOnlyOnce)
{
  Qz::IOBackend *bound = Qz::cout.iob;
  Recording_backend other;
  Qz::cout.iob = &other;
  bound->mode(16);

  Qz::iostream_init();
  EXPECT_EQ(Qz::cout.iob, &other);
  EXPECT_EQ(Qz::cerr.iob, bound);
  EXPECT_EQ(bound->mode(), 16);

  // cout must be pointed back before other goes out of scope, and the base reset, because both
  // outlive this test.
  Qz::cout.iob = bound;
  bound->mode(10);
}

TEST_F(Console, StreamTextReachesTheUartWithCrBeforeLf)
{
  Qz::cout << "line one\n" << Qz::hex << 255u << "\n";
  Qz::cerr << "two" << Qz::dec << 7u << "\n";
  EXPECT_EQ(con.bytes, "line one\r\nff\r\ntwo7\r\n");
}

TEST_F(Console, StreamsShareOneBase)
{
  Qz::cerr << Qz::hex;
  Qz::cout << 255u;
  EXPECT_EQ(con.bytes, "ff");
}

// Formats the expected address through snprintf, so that the expectation does not depend on the
// stream code under test.
std::string hex_of(void const *p)
{
  char buf[20];
  snprintf(buf, sizeof(buf), "%lx",
           static_cast<unsigned long>(reinterpret_cast<uintptr_t>(p)));
  return buf;
}

TEST_F(Console, DeleteReportsTheObjectAndLeavesDecimal)
{
  unsigned char obj[8];
  // Starting in hex shows that the report itself switches to decimal instead of merely finding it
  // set.
  Qz::cerr << Qz::hex;
  Qz::report_delete(obj, 8);
  EXPECT_EQ(con.bytes, "cxa pure delete operator called for object @"
                       + hex_of(obj) + " size 8\r\n");
  EXPECT_EQ(Qz::cerr.be_mode(), 10);

  con.bytes.clear();
  Qz::cerr << Qz::hex;
  Qz::report_delete(obj);
  EXPECT_EQ(con.bytes, "cxa pure delete operator called for object @"
                       + hex_of(obj) + "\r\n");
  EXPECT_EQ(Qz::cerr.be_mode(), 10);
}

// A size of 8 looks the same in both bases; 300 would read 12c if the base used for the address
// were still active.
TEST_F(Console, DeleteSizeIsDecimal)
{
  unsigned char obj[1];
  Qz::report_delete(obj, 300);
  EXPECT_NE(con.bytes.find(" size 300\r\n"), std::string::npos) << con.bytes;
}

}

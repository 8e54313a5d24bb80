// The YMODEM receiver on byte streams as senders send them, with the
// silences in which they wait for the answer: every answer of the
// protocol, each timeout, and what the receiver made of the file.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ymodem.h"

namespace {

using namespace Ymodem;

// A stretch of the line: bytes that follow one another at 115200 baud, or
// a silence of so many microseconds.
struct Item
{
  std::string bytes;
  qz_uint32_t silence_us;
};

Item bytes(std::string const &b) { return { b, 0 }; }
Item quiet(double seconds) { return { "", qz_uint32_t(seconds * 1e6) }; }

// The line of a scripted sender and a simulated clock: a byte takes 87 us,
// a poll that finds nothing 100 us. Behind the script the line is quiet.
class Script_link : public Ymodem_link
{
public:
  explicit Script_link(std::vector<Item> s) : _items(std::move(s)) {}

  int poll() override
  {
    while (_next < _items.size())
      {
        Item const &it = _items[_next];
        if (it.bytes.empty())
          {
            if (!_silence_started)
              {
                _silence_end = _now + it.silence_us;
                _silence_started = true;
              }
            if (_now < _silence_end)
              break;
            _silence_started = false;
            ++_next;
            continue;
          }
        unsigned char c = it.bytes[_pos++];
        if (_pos == it.bytes.size())
          {
            _pos = 0;
            ++_next;
          }
        _now += 87;
        return c;
      }
    _now += 100;
    return -1;
  }

  void put(unsigned char c) override { answers += char(c); }
  qz_uint32_t now_us() override { return qz_uint32_t(_now); }

  std::string answers;
  unsigned long long elapsed_us() const { return _now; }

private:
  std::vector<Item> _items;
  std::size_t _next = 0, _pos = 0;
  unsigned long long _now = 0, _silence_end = 0;
  bool _silence_started = false;
};

class Buffer_file : public Ymodem_file
{
public:
  explicit Buffer_file(std::size_t capacity) : data(capacity, '\0') {}

  unsigned char *place(char const *n, unsigned long long size) override
  {
    name = n;
    announced = size;
    if (size > data.size())
      return nullptr;
    return reinterpret_cast<unsigned char *>(&data[0]);
  }

  std::string data;
  std::string name;
  unsigned long long announced = 0;
};

// A block as a sender frames it: its kind by its length (128: SOH, 1024:
// STX), number, complement, data padded with 0x1A, CRC high byte first.
std::string block(unsigned n, std::string data, std::size_t len = 128)
{
  data.resize(len, 0x1a);
  qz_uint16_t crc = crc16(reinterpret_cast<unsigned char const *>(data.data()),
                          len);
  std::string b(1, char(len == 1024 ? Stx : Soh));
  b += char(n & 0xff);
  b += char(~n & 0xff);
  b += data;
  b += char(crc >> 8);
  b += char(crc & 0xff);
  return b;
}

std::string header(std::string const &name, std::string const &size_field)
{
  std::string d = name;
  d += '\0';
  d += size_field;
  d.resize(128, '\0');
  return block(0, d);
}

std::string header(std::string const &name, std::size_t size)
{ return header(name, std::to_string(size) + " 14735362207 100644"); }

std::string const end_of_batch = block(0, std::string(128, '\0'));

std::string file_bytes(std::size_t n)
{
  std::string s;
  for (std::size_t i = 0; i < n; ++i)
    s += char('a' + i % 23);
  return s;
}

std::string const Eot_s(1, char(Eot)), Can2 = std::string(2, char(Can));

// The answers as a person reads them: C, A (ACK), N (NAK), X (CAN).
std::string readable(std::string const &a)
{
  std::string r;
  for (char c : a)
    switch ((unsigned char)c)
      {
      case Ack: r += 'A'; break;
      case Nak: r += 'N'; break;
      case Can: r += 'X'; break;
      default: r += c;
      }
  return r;
}

struct Case
{
  char const *what;
  std::vector<Item> line;
  Result::Kind kind;
  char const *answers;
  std::size_t file_size;     // of the bytes the file must hold
  qz_uint32_t wait_us = 0;
};

std::string const one = file_bytes(100);
std::string const big = file_bytes(1500);
std::string const sent_twice = file_bytes(200);

std::vector<Case> cases()
{
  std::string bad_crc = block(1, one);
  bad_crc[3 + 10] ^= 0x40;        // a data byte changed on the line
  std::string bad_cpl = block(1, one);
  bad_cpl[2] ^= 1;                // the complement no longer matches
  std::string cut = block(1, one).substr(0, 60);
  std::string x_of(1, 'x');

  return {
    { "one 128-byte block, cut to the size in block 0",
      { bytes(header("a.img", 100)), quiet(0.01), bytes(block(1, one)),
        bytes(Eot_s), quiet(0.01), bytes(Eot_s), quiet(0.01),
        bytes(end_of_batch) },
      Result::Received, "CACANAC" "A", 100 },
    { "1024-byte blocks, the last one cut",
      { bytes(header("big.img", 1500)), quiet(0.01),
        bytes(block(1, big.substr(0, 1024), 1024)), quiet(0.01),
        bytes(block(2, big.substr(1024), 1024)), quiet(0.01), bytes(Eot_s),
        quiet(0.01), bytes(Eot_s), quiet(0.01), bytes(end_of_batch) },
      Result::Received, "CACAANACA", 1500 },
    { "a byte changed on the line: NAK, and the block sent again",
      { bytes(header("a.img", 100)), quiet(0.01), bytes(bad_crc), quiet(2),
        bytes(block(1, one)), bytes(Eot_s), quiet(0.01), bytes(Eot_s),
        quiet(0.01), bytes(end_of_batch) },
      Result::Received, "CACNANACA", 100 },
    { "a block number whose complement does not match: NAK",
      { bytes(header("a.img", 100)), quiet(0.01), bytes(bad_cpl), quiet(2),
        bytes(block(1, one)), bytes(Eot_s), quiet(0.01), bytes(Eot_s),
        quiet(0.01), bytes(end_of_batch) },
      Result::Received, "CACNANACA", 100 },
    { "a short block: NAK once the line is quiet",
      { bytes(header("a.img", 100)), quiet(0.01), bytes(cut), quiet(3),
        bytes(block(1, one)), bytes(Eot_s), quiet(0.01), bytes(Eot_s),
        quiet(0.01), bytes(end_of_batch) },
      Result::Received, "CACNANACA", 100 },
    { "a block sent twice (the ACK was lost): ACK, taken once",
      { bytes(header("t.img", 200)), quiet(0.01),
        bytes(block(1, sent_twice.substr(0, 128))), quiet(0.01),
        bytes(block(1, sent_twice.substr(0, 128))), quiet(0.01),
        bytes(block(2, sent_twice.substr(128))), quiet(0.01), bytes(Eot_s),
        quiet(0.01), bytes(Eot_s), quiet(0.01), bytes(end_of_batch) },
      Result::Received, "CACAAANACA", 200 },
    { "block 0 sent again after its answer: ACK and the start again",
      { bytes(header("a.img", 100)), quiet(0.01), bytes(header("a.img", 100)),
        quiet(0.01), bytes(block(1, one)), bytes(Eot_s), quiet(0.01),
        bytes(Eot_s), quiet(0.01), bytes(end_of_batch) },
      Result::Received, "CACACANACA", 100 },
    { "a block out of order: CAN CAN",
      { bytes(header("a.img", 300)), quiet(0.01), bytes(block(1, big)),
        quiet(0.01), bytes(block(3, big)) },
      Result::Out_of_sync, "CACAXX", 0 },
    { "the sender cancels in the transfer",
      { bytes(header("a.img", 300)), quiet(0.01), bytes(block(1, big)),
        quiet(0.01), bytes(Can2) },
      Result::Cancelled, "CACA", 0 },
    { "the sender cancels before it starts",
      { bytes(Can2) }, Result::Cancelled, "C", 0 },
    { "lrzsz's cancel, ten CAN and ten backspaces, is one cancel",
      { bytes(header("a.img", 300)), quiet(0.01), bytes(block(1, big)),
        quiet(0.01), bytes(std::string(10, char(Can)) + std::string(10, '\b')) },
      Result::Cancelled, "CACA", 0 },
    { "a key while waiting",
      { quiet(1.5), bytes(x_of) }, Result::Key, "CC", 0 },
    { "nothing within the wait: a C each second",
      {}, Result::Timeout, "CCC", 0, 3000000 },
    { "the sender stops in the transfer: a NAK at each timeout, then CAN CAN",
      { bytes(header("a.img", 300)), quiet(0.01), bytes(block(1, big)) },
      Result::Stopped, "CACANNNNNNNNNXX", 0 },
    { "ten bad blocks in a row",
      { bytes(header("a.img", 100)), quiet(0.01),
        bytes(bad_crc), quiet(2), bytes(bad_crc), quiet(2), bytes(bad_crc),
        quiet(2), bytes(bad_crc), quiet(2), bytes(bad_crc), quiet(2),
        bytes(bad_crc), quiet(2), bytes(bad_crc), quiet(2), bytes(bad_crc),
        quiet(2), bytes(bad_crc), quiet(2), bytes(bad_crc), quiet(2) },
      Result::Errors, "CACNNNNNNNNNXX", 0 },
    { "a file larger than the place: refused before its data",
      { bytes(header("huge.img", 5000)) }, Result::Refused, "CXX", 0 },
    { "block 0 without a size",
      { bytes(header("a.img", "")) }, Result::Bad_header, "CXX", 0 },
    { "block 0 naming no file ends an empty batch",
      { bytes(end_of_batch) }, Result::Empty_batch, "CA", 0 },
    { "the file ends before its size",
      { bytes(header("a.img", 300)), quiet(0.01), bytes(block(1, big)),
        quiet(0.01), bytes(Eot_s), quiet(0.01), bytes(Eot_s) },
      Result::Short_file, "CACANA", 0 },
    { "no block 0 at the end of the batch: the file is taken",
      { bytes(header("a.img", 100)), quiet(0.01), bytes(block(1, one)),
        bytes(Eot_s), quiet(0.01), bytes(Eot_s) },
      Result::Received, "CACANACCCCCCCCCC", 100 },
    { "data without block 0: not a batch",
      { bytes(block(1, one)) }, Result::Out_of_sync, "CXX", 0 },
  };
}

void PrintTo(Case const &c, std::ostream *os) { *os << c.what; }

class Receive : public testing::TestWithParam<Case> {};

TEST_P(Receive, Answers)
{
  Case const &c = GetParam();
  Script_link line(c.line);
  Buffer_file file(2048);
  static Result r;
  receive(line, file, c.wait_us, &r);

  EXPECT_EQ(r.kind, c.kind);
  EXPECT_EQ(readable(line.answers), c.answers);
  if (c.kind == Result::Received)
    {
      EXPECT_EQ(r.received, c.file_size);
      std::string expected = c.file_size == 100 ? one
                             : c.file_size == 200 ? sent_twice : big;
      EXPECT_EQ(file.data.substr(0, c.file_size), expected);
      EXPECT_EQ(file.data[c.file_size], '\0') << "written past the size";
    }
}

INSTANTIATE_TEST_SUITE_P(Streams, Receive, testing::ValuesIn(cases()),
  [](testing::TestParamInfo<Case> const &i) {
    std::string n;
    for (char const *p = i.param.what; *p && n.size() < 60; ++p)
      n += isalnum((unsigned char)*p) ? *p : '_';
    return std::to_string(i.index) + "_" + n;
  });

TEST(Ymodem, TimeoutsAreTheProtocols)
{
  // The stopped sender above: ten block timeouts of 10 s.
  Script_link line({ bytes(header("a.img", 300)), quiet(0.01),
                     bytes(block(1, big)) });
  Buffer_file file(2048);
  static Result r;
  receive(line, file, 0, &r);
  ASSERT_EQ(r.kind, Result::Stopped);
  EXPECT_GE(line.elapsed_us(), 100000000ull);
  EXPECT_LT(line.elapsed_us(), 105000000ull);
}

TEST(Ymodem, NothingOfACancelIsLeftForTheNextWait)
{
  Script_link line({ bytes(std::string(10, char(Can)) + std::string(10, '\b')) });
  Buffer_file file(2048);
  static Result r;
  receive(line, file, 0, &r);
  ASSERT_EQ(r.kind, Result::Cancelled);
  receive(line, file, 2000000, &r);
  EXPECT_EQ(r.kind, Result::Timeout);
}

TEST(Ymodem, ALineThatNeverGoesQuietEndsTheWaitForQuiet)
{
  // A minute of noise behind a cancel: the receiver stops reading it after
  // a block's timeout instead of waiting for the line to fall silent.
  Script_link line({ bytes(Can2 + std::string(700000, 'x')) });
  Buffer_file file(2048);
  static Result r;
  receive(line, file, 0, &r);
  EXPECT_EQ(r.kind, Result::Cancelled);
  EXPECT_LT(line.elapsed_us(), 11000000ull);
}

TEST(Ymodem, SecondFileOfABatchIsCancelled)
{
  Script_link line({ bytes(header("a.img", 100)), quiet(0.01),
                     bytes(block(1, one)), bytes(Eot_s), quiet(0.01),
                     bytes(Eot_s), quiet(0.01), bytes(header("b.img", 100)) });
  Buffer_file file(2048);
  static Result r;
  receive(line, file, 0, &r);
  EXPECT_EQ(r.kind, Result::Received);
  EXPECT_TRUE(r.more_cancelled);
  EXPECT_STREQ(r.more_name, "b.img");
  EXPECT_STREQ(r.name, "a.img");
  EXPECT_EQ(readable(line.answers), "CACANACXX");
  EXPECT_EQ(file.data.substr(0, 100), one);
}

TEST(Ymodem, NamesAreShownPrintableAndCut)
{
  std::string name = "a\x1b[2Jb" + std::string(100, 'n');
  Script_link line({ bytes(header(name, 10)) });
  Buffer_file file(0);
  static Result r;
  receive(line, file, 0, &r);
  EXPECT_EQ(r.kind, Result::Refused);
  EXPECT_EQ(std::string(r.name), "a?[2Jb" + std::string(Name_max - 6, 'n'));
  EXPECT_EQ(file.announced, 10u);
}

TEST(Ymodem, SizesBeyond32BitsAreNotWrapped)
{
  Script_link line({ bytes(header("a.img", "4294967396")) });
  Buffer_file file(2048);
  static Result r;
  receive(line, file, 0, &r);
  EXPECT_EQ(r.kind, Result::Refused);
  EXPECT_GT(file.announced, 0xffffffffull);
}

TEST(Ymodem, Crc16IsXmodems)
{
  unsigned char const check[] = "123456789";
  EXPECT_EQ(crc16(check, 9), 0x31c3);
}

} // namespace

// The YMODEM receiver: the wait with its 'C', the blocks with their
// answers, and the end of the batch.

#include "ymodem.h"

#include <string.h>

namespace Ymodem {

qz_uint16_t crc16(unsigned char const *data, unsigned long len)
{
  unsigned crc = 0;
  for (unsigned long i = 0; i < len; ++i)
    {
      crc ^= unsigned(data[i]) << 8;
      for (int b = 0; b < 8; ++b)
        crc = crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1;
    }
  return crc & 0xffff;
}

namespace {

enum : unsigned { Block_max = 1024, Block_small = 128 };

class Receiver
{
public:
  Receiver(Ymodem_link &l, Ymodem_file &f, Result *r)
  : _l(l), _f(f), _r(r)
  {}

  void run(qz_uint32_t wait_us);

private:
  enum Block { Good, Bad, Short };

  // The next byte within timeout_us, or -1.
  int get(qz_uint32_t timeout_us)
  {
    qz_uint32_t start = _l.now_us();
    for (;;)
      {
        int c = _l.poll();
        if (c >= 0)
          return c;
        if (_l.now_us() - start >= timeout_us)
          return -1;
      }
  }

  // Reads until the line has been quiet for a character's timeout, so
  // that the answer finds the sender waiting; a line that never goes
  // quiet is left after a block's timeout.
  void purge()
  {
    qz_uint32_t start = _l.now_us();
    while (get(Char_timeout_us) >= 0
           && _l.now_us() - start < Block_timeout_us)
      ;
  }

  void cancel()
  {
    _l.put(Can);
    _l.put(Can);
    purge();
  }

  void end(Result::Kind k) { _r->kind = k; }

  Block read_block(unsigned char first);
  unsigned char const *data() const { return _block + 2; }
  unsigned number() const { return _block[0]; }

  // c and the byte behind it are CAN CAN. A sender that cancels sends
  // more of them (lrzsz: ten, then ten backspaces): the rest is read
  // until the line is quiet, so that none of it is taken for a key.
  bool cancelled_by(int c)
  {
    if (c != Can || get(Char_timeout_us) != Can)
      return false;
    purge();
    return true;
  }

  bool error()
  {
    if (++_errors < Max_errors)
      return true;
    cancel();
    end(Result::Errors);
    return false;
  }

  bool header(int first, bool first_file);
  bool take_header();
  bool file();
  void batch_end();

  Ymodem_link &_l;
  Ymodem_file &_f;
  Result *_r;
  unsigned _len = 0;
  unsigned _errors = 0;
  unsigned char *_dest = 0;
  // A block's bytes behind its first: number, complement, data, CRC.
  unsigned char _block[2 + Block_max + 2];
};

Receiver::Block Receiver::read_block(unsigned char first)
{
  _len = first == Stx ? Block_max : Block_small;
  unsigned n = 2 + _len + 2;
  for (unsigned i = 0; i < n; ++i)
    {
      int c = get(Char_timeout_us);
      if (c < 0)
        return Short;
      _block[i] = c;
    }
  if ((_block[0] ^ _block[1]) != 0xff)
    return Bad;
  unsigned crc = unsigned(_block[2 + _len]) << 8 | _block[3 + _len];
  return crc16(data(), _len) == crc ? Good : Bad;
}

// Copies the printable part of a name, cut to Name_max.
void copy_name(char *to, char const *from, unsigned max)
{
  unsigned i = 0;
  for (; i < Name_max && i < max && from[i]; ++i)
    to[i] = from[i] > ' ' && from[i] < 0x7f ? from[i] : '?';
  to[i] = 0;
}

// Block 0 as a file header: the name, its NUL, then the size in decimal
// digits (more fields may follow behind a blank).
bool Receiver::take_header()
{
  char const *d = reinterpret_cast<char const *>(data());
  char const *nul = static_cast<char const *>(memchr(d, 0, _len));
  if (!nul)
    {
      end(Result::Bad_header);
      return false;
    }
  copy_name(_r->name, d, nul - d);
  if (nul == d)
    {
      end(Result::Empty_batch);
      return false;
    }

  unsigned long long size = 0;
  char const *s = nul + 1;
  char const *e = d + _len;
  for (; s < e && *s >= '0' && *s <= '9'; ++s)
    {
      size = size * 10 + unsigned(*s - '0');
      if (size > 0xffffffffULL)
        break;
    }
  _r->size = size;
  if (s == nul + 1 || size == 0)
    {
      end(Result::Bad_header);
      return false;
    }
  _dest = _f.place(_r->name, size);
  if (!_dest)
    {
      end(Result::Refused);
      return false;
    }
  return true;
}

// Block 0 of the first file, whose first byte is first. A repeat of it
// (the sender missed the answer) is answered again.
bool Receiver::header(int first, bool first_file)
{
  for (;;)
    {
      Block b = read_block(first);
      if (b == Good && number() == 0)
        break;
      if (b == Good)
        {
          // Data without a header: not a YMODEM batch.
          cancel();
          end(Result::Out_of_sync);
          return false;
        }
      purge();
      if (!error())
        return false;
      _l.put(first_file ? Crc_start : Nak);
      first = get(Block_timeout_us);
      if (first < 0)
        {
          cancel();
          end(Result::Stopped);
          return false;
        }
      if (cancelled_by(first))
        {
          end(Result::Cancelled);
          return false;
        }
      if (first != Soh && first != Stx)
        {
          purge();
          first = Soh;   // read on as a block: it fails and is answered
        }
    }

  if (!take_header())
    {
      if (_r->kind == Result::Empty_batch)
        _l.put(Ack);
      else
        cancel();
      return false;
    }
  _l.put(Ack);
  _l.put(Crc_start);
  return true;
}

// The data blocks up to the EOT, the first of which is answered with NAK
// and the second with ACK.
bool Receiver::file()
{
  unsigned expected = 1;
  bool eot_seen = false;
  _errors = 0;
  for (;;)
    {
      int c = get(Block_timeout_us);
      if (c < 0)
        {
          if (++_errors >= Max_errors)
            {
              cancel();
              end(Result::Stopped);
              return false;
            }
          _l.put(Nak);
          continue;
        }
      if (c == Eot)
        {
          _l.put(eot_seen ? Ack : Nak);
          if (!eot_seen)
            {
              eot_seen = true;
              continue;
            }
          if (_r->received < _r->size)
            {
              end(Result::Short_file);
              return false;
            }
          return true;
        }
      if (cancelled_by(c))
        {
          end(Result::Cancelled);
          return false;
        }
      Block b = c == Soh || c == Stx ? read_block(c) : Bad;
      if (b != Good)
        {
          purge();
          if (!error())
            return false;
          _l.put(Nak);
          continue;
        }
      if (number() == ((expected - 1) & 0xff))
        {
          // A repeat: the sender missed the answer. A repeated block 0
          // wants the start signal of the data again.
          _l.put(Ack);
          if (expected == 1)
            _l.put(Crc_start);
          continue;
        }
      if (number() != (expected & 0xff))
        {
          cancel();
          end(Result::Out_of_sync);
          return false;
        }
      // The last block's padding is cut off at the announced size.
      unsigned long long left = _r->size - _r->received;
      unsigned take = left < _len ? unsigned(left) : _len;
      memcpy(_dest + _r->received, data(), take);
      _r->received += take;
      ++expected;
      _errors = 0;
      eot_seen = false;
      _l.put(Ack);
    }
}

// After the first file: the empty block 0 ends the batch; a further file
// is cancelled. A sender that sends no end block leaves the file taken.
void Receiver::batch_end()
{
  end(Result::Received);
  for (unsigned tries = 0; tries < Max_errors; ++tries)
    {
      _l.put(Crc_start);
      int c = get(Char_timeout_us);
      if (c < 0)
        continue;
      if (cancelled_by(c) || (c != Soh && c != Stx))
        return purge();
      if (read_block(c) != Good || number() != 0)
        {
          purge();
          continue;
        }
      char const *d = reinterpret_cast<char const *>(data());
      if (!*d)
        return _l.put(Ack);
      _r->more_cancelled = true;
      copy_name(_r->more_name, d, _len);
      return cancel();
    }
}

void Receiver::run(qz_uint32_t wait_us)
{
  qz_uint32_t start = _l.now_us();
  int c;
  for (;;)
    {
      _l.put(Crc_start);
      c = get(Start_interval_us);
      if (c == Soh || c == Stx)
        break;
      if (c >= 0)
        {
          if (cancelled_by(c))
            return end(Result::Cancelled);
          _r->key = c;
          return end(Result::Key);
        }
      if (wait_us && _l.now_us() - start >= wait_us)
        return end(Result::Timeout);
    }

  if (header(c, true) && file())
    batch_end();
}

} // namespace

void receive(Ymodem_link &link, Ymodem_file &file, qz_uint32_t wait_us,
             Result *res)
{
  memset(res, 0, sizeof(*res));
  res->key = -1;
  Receiver(link, file, res).run(wait_us);
}

} // namespace Ymodem

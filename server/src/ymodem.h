#pragma once
// Receiving one file by YMODEM batch with CRC-16, as lrzsz's sb and the
// YMODEM send of terminal programs speak it: 'C' repeated while waiting,
// block 0 with the file's name and size, 128- and 1024-byte data blocks,
// EOT, and the empty block 0 that ends the batch; CAN CAN cancels.
//
// The receiver polls: bytes are read as they arrive, and the checks and
// the copy of a block run between its last byte and the answer, while the
// sender waits. The line and the clock come through Ymodem_link, the
// file's place through Ymodem_file, so that host tests can run it on a
// table of byte streams.

#include "types.h"

class Ymodem_link
{
public:
  // The next received byte, or -1 when none is waiting.
  virtual int poll() = 0;
  virtual void put(unsigned char c) = 0;
  // A free-running count of microseconds (wrapping at 2^32).
  virtual qz_uint32_t now_us() = 0;

protected:
  ~Ymodem_link() = default;
};

class Ymodem_file
{
public:
  // Block 0 announced a file of size bytes (at least 1): where its bytes
  // go, or null to refuse it before its data.
  virtual unsigned char *place(char const *name, unsigned long long size) = 0;

protected:
  ~Ymodem_file() = default;
};

namespace Ymodem {

enum : unsigned char
{
  Soh = 0x01, Stx = 0x02, Eot = 0x04, Ack = 0x06, Nak = 0x15, Can = 0x18,
  Crc_start = 'C',
};

enum : qz_uint32_t
{
  Start_interval_us = 1000000,   // between two 'C' while waiting
  Char_timeout_us = 1000000,     // between two bytes of one block
  Block_timeout_us = 10000000,   // for the next block to begin
};

// Errors in a row (bad blocks, timeouts) before the receiver gives up.
enum : unsigned { Max_errors = 10 };

enum : unsigned { Name_max = 64 };

struct Result
{
  enum Kind
  {
    Received,        // the first file of the batch, whole
    Timeout,         // no transfer began within the wait
    Key,             // a byte that begins no block arrived while waiting
    Cancelled,       // the sender cancelled (CAN CAN)
    Stopped,         // the sender went quiet in the transfer
    Errors,          // Max_errors bad blocks in a row
    Out_of_sync,     // a block number that is neither the next nor a repeat
    Bad_header,      // block 0 without a name's end or without a size
    Empty_batch,     // block 0 named no file
    Refused,         // place() refused the file
    Short_file,      // EOT before the announced size had arrived
  };

  Kind kind;
  int key;                        // Key: the byte
  unsigned long long size;        // the announced size
  unsigned long long received;    // bytes of the file taken
  char name[Name_max + 1];        // printable, cut to Name_max
  bool more_cancelled;            // Received: a second file was cancelled
  char more_name[Name_max + 1];
};

// The 16-bit CRC of XMODEM (polynomial 0x1021, start value 0).
qz_uint16_t crc16(unsigned char const *data, unsigned long len);

// Waits up to wait_us (0: without limit) for a transfer and receives the
// batch's first file into the place file gives it. Takes a little over a
// block's bytes of stack.
void receive(Ymodem_link &link, Ymodem_file &file, qz_uint32_t wait_us,
             Result *res);

} // namespace Ymodem

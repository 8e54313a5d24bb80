#pragma once
// The VideoCore firmware mailbox: one property-tag message with exactly one
// tag per query, exchanged over the property channel, and the decoding of
// the board revision code the firmware reports. Every wait on the firmware
// has a time limit, so that a firmware that does not answer makes a failed
// query, not a hang.

#include <stddef.h>

#include "types.h"

// Laid over words 0 and 1 of the message.
struct Mbox_hdr
{
  qz_uint32_t buffer_size;
  qz_uint32_t cmd_and_response;
};

// Laid over words 2 to 4 of the message.
struct Mbox_tag_hdr
{
  qz_uint32_t tag;
  qz_uint32_t buffer_size;
  qz_uint32_t input_buffer_size;
};

static_assert(sizeof(Mbox_hdr) == 8, "Mbox_hdr size");
static_assert(offsetof(Mbox_hdr, cmd_and_response) == 4, "cmd_and_response");
static_assert(sizeof(Mbox_tag_hdr) == 12, "Mbox_tag_hdr size");
static_assert(offsetof(Mbox_tag_hdr, buffer_size) == 4, "tag buffer_size");
static_assert(offsetof(Mbox_tag_hdr, input_buffer_size) == 8,
              "input_buffer_size");

class Mbox_gen
{
public:
  // The mailbox block, relative to the SoC's peripheral base.
  enum : qz_addr_t { Mbox_block = 0xB880 };

  enum Registers : unsigned long
  {
    Mbox0_read   = 0x00,
    Mbox0_status = 0x18,
    Mbox0_config = 0x1C,
    Mbox1_write  = 0x20,
    Mbox1_status = 0x38,   // the write side's
  };

  enum : qz_uint32_t
  {
    Mbox_empty = 0x40000000,
    Mbox_full  = 0x80000000,
    // Property tags from the ARM to the VideoCore.
    Channel_property = 8,
    Code_process_request = 0,
    Code_request_successful = 0x80000000,
    // In the tag's answer word (its input_buffer_size): the firmware has
    // answered this tag, with the answer's length in the bits below.
    Tag_response = 0x80000000,
  };

  // Word indexes of the message.
  enum Word : unsigned
  {
    W_buffer_size       = offsetof(Mbox_hdr, buffer_size) / 4,
    W_cmd_and_response  = offsetof(Mbox_hdr, cmd_and_response) / 4,
    W_tag               = (sizeof(Mbox_hdr) + offsetof(Mbox_tag_hdr, tag)) / 4,
    W_tag_buffer_size   = (sizeof(Mbox_hdr)
                           + offsetof(Mbox_tag_hdr, buffer_size)) / 4,
    W_input_buffer_size = (sizeof(Mbox_hdr)
                           + offsetof(Mbox_tag_hdr, input_buffer_size)) / 4,
    W_value0            = (sizeof(Mbox_hdr) + sizeof(Mbox_tag_hdr)) / 4,
    W_value1            = W_value0 + 1,
    W_end_tag           = W_value1 + 1,
    Msg_words           = W_end_tag + 1,
  };

  static_assert(W_tag == 2 && W_input_buffer_size == 4 && W_value0 == 5
                && W_end_tag == 7 && Msg_words == 8, "message layout");

  // The tag's value buffer, words 5 and 6, in bytes.
  enum : qz_uint32_t { Value_buffer_size = (W_end_tag - W_value0) * 4 };

  // Each wait (for room to write, for the answer) ends after this many
  // microseconds of the system timer (rpi_systimer.h).
  enum : qz_uint32_t { Wait_limit_us = 1000000 };

  // Why the last call() failed.
  enum class Failure
  {
    None,
    Refused,        // answered, without the success code
    No_room,        // the write side stayed full
    No_answer,      // no answer to this message in time
    Tag_unanswered, // the message answered, its tag not
    Answer_length,  // the tag's answer too short, or longer than its buffer
  };

  // Builds the request; no device access. answer_size is the length in
  // bytes of the tag's answer the query needs.
  Mbox_gen(qz_addr_t base, qz_uint32_t tag_id, qz_uint32_t input_buffer_size,
           qz_uint32_t answer_size);

  // Runs the exchange. True when the firmware answered the message with
  // success and the tag with its response bit and an answer of the length
  // asked; false when it did not or a wait ran into its time limit. After
  // a failed call the value words read as in the request: nothing reads an
  // answer the firmware did not give.
  bool call();

  Failure failure() const { return _failure; }

  // After a failed call(): the line that names a time-out or a bad tag
  // answer, if one ended it, then failed_line.
  void report_failure(char const *failed_line) const;

protected:
  qz_uint32_t value(unsigned i) const { return _m[W_value0 + i]; }
  void set_value(unsigned i, qz_uint32_t v) { _m[W_value0 + i] = v; }

private:
  bool fail(Failure f, qz_uint32_t const (&request)[2]);
  Failure tag_fault() const;

  qz_addr_t _base;
  qz_uint32_t _answer_size;
  Failure _failure = Failure::None;
  // The whole message in one cache line; the low four bits of its address
  // must be free for the channel number.
  qz_uint32_t _m[Msg_words] __attribute__((aligned(128)));
};

static_assert(sizeof(qz_uint32_t[Mbox_gen::Msg_words]) == 32, "message size");

class Mbox_armmem : public Mbox_gen
{
public:
  enum : qz_uint32_t { Tag_get_arm_memory = 0x00010005 };

  explicit Mbox_armmem(qz_addr_t base)
  : Mbox_gen(base, Tag_get_arm_memory, 0, 8)
  {}

  qz_uint32_t base() const { return value(0); }
  qz_uint32_t size() const { return value(1); }
};

class Mbox_clock_rate : public Mbox_gen
{
public:
  enum : qz_uint32_t
  {
    Tag_get_clock_rate = 0x00030002,
    Clock_uart = 2,    // the PL011's reference clock
    Clock_core = 4,    // the VPU core clock, which drives the mini UART
  };

  Mbox_clock_rate(qz_addr_t base, qz_uint32_t clock_id)
  : Mbox_gen(base, Tag_get_clock_rate, 0, 8)
  { set_value(0, clock_id); }

  // The clock the firmware answered for, and its rate in Hz.
  qz_uint32_t clock_id() const { return value(0); }
  qz_uint32_t rate() const { return value(1); }
};

class Mbox_boardrev : public Mbox_gen
{
public:
  enum : qz_uint32_t { Tag_get_board_revision = 0x00010002 };

  explicit Mbox_boardrev(qz_addr_t base)
  : Mbox_gen(base, Tag_get_board_revision, 0, 4)
  {}

  qz_uint32_t rev_raw() const { return value(0); }

  // Fields of a new-style code (bit 23 set); with bit 23 clear the whole
  // word is an old-style code.
  unsigned revision() const { return bits(0, 4); }
  unsigned type() const { return bits(4, 8); }
  unsigned processor() const { return bits(12, 4); }
  unsigned manufacturer() const { return bits(16, 4); }
  unsigned memory() const { return bits(20, 3); }
  bool new_flag() const { return bits(23, 1); }
  bool warrenty_voided() const { return bits(25, 1); }
  bool otp_reading_disallowed() const { return bits(29, 1); }
  bool otp_programming_disallowed() const { return bits(30, 1); }
  bool overvoltage_disallowed() const { return bits(31, 1); }

  char const *type_str() const;
  char const *processor_str() const;
  // Whether the tables below name the board: its model, and for a
  // new-style code its SoC and a memory code up to 8 GiB.
  bool known() const;
  unsigned memory_size_mb() const;
  // Major revision in the high nibble, minor in the low; old-style codes.
  qz_uint8_t old_rev_encoded() const;

private:
  unsigned bits(unsigned first, unsigned count) const
  { return (rev_raw() >> first) & ((1ULL << count) - 1); }
};

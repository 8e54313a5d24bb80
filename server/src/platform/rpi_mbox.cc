// The firmware mailbox exchange and the board revision tables.

#include "rpi_mbox.h"

#include <stdio.h>

#include "cache.h"
#include "io_regblock.h"
#include "rpi_systimer.h"

// Builds a one-tag property message in _m, posts its address to the firmware and checks the reply,
// which arrives in the same words. The constructor lays out the message; call() runs the exchange
// and leaves the reason of a failure in _failure for report_failure(). The board revision methods
// below turn a revision code into names and sizes, new-style codes by their fields and old ones
// through a table.
Mbox_gen::Mbox_gen(qz_addr_t base, qz_uint32_t tag_id,
                   qz_uint32_t input_buffer_size, qz_uint32_t answer_size)
: _base(base), _answer_size(answer_size)
{
  _m[W_buffer_size] = sizeof(_m);
  _m[W_cmd_and_response] = Code_process_request;
  _m[W_tag] = tag_id;
  _m[W_tag_buffer_size] = Value_buffer_size;
  _m[W_input_buffer_size] = input_buffer_size;
  _m[W_value0] = 0;
  _m[W_value1] = 0;
  _m[W_end_tag] = 0;
}

// Puts back only the value words; the length word stays as answered, since report_failure() prints
// it.
bool Mbox_gen::fail(Failure f, qz_uint32_t const (&request)[2])
{
  _failure = f;
  _m[W_value0] = request[0];
  _m[W_value1] = request[1];
  return false;
}

// The message's success code says only that the firmware took the
// message; each tag carries its own response bit and answer length, which
// must cover the answer the query reads and fit the value buffer.
Mbox_gen::Failure Mbox_gen::tag_fault() const
{
  qz_uint32_t t = _m[W_input_buffer_size];
  if (!(t & Tag_response))
    return Failure::Tag_unanswered;
  qz_uint32_t len = t & ~Tag_response;
  // A query that needs 8 bytes fails on an answer of 4, as its second word would not be part of
  // the answer.
  if (len < _answer_size || len > Value_buffer_size)
    return Failure::Answer_length;
  return Failure::None;
}

bool Mbox_gen::call()
{
  Qz::Io_register_block_mmio mbox(_base + Mbox_block);
  unsigned long msg = reinterpret_cast<unsigned long>(_m);
  // The answer overwrites these two words, so they are kept for fail() to restore.
  qz_uint32_t const request[2] = { _m[W_value0], _m[W_value1] };

  Systimer_deadline room(_base, Wait_limit_us);
  while (mbox.read<unsigned int>(Mbox1_status) & Mbox_full)
    if (room.passed())
      return fail(Failure::No_room, request);

  // The message must reach memory before the mailbox write makes the firmware read it. Only the
  // line holding msg is written back, so _m has to fit in one cache line.
  Cache::Data::clean(msg);
  // The channel takes the low bits of the address, which the alignment of _m must leave zero. The
  // same word comes back with the answer and identifies it.
  qz_uint32_t const v = msg | Channel_property;
  mbox.write<unsigned int>(Mbox1_write, v);
  Cache::Data::clean(mbox.addr(Mbox1_write));

  // Answers to other messages or channels are consumed and dropped.
  Systimer_deadline answer(_base, Wait_limit_us);
  for (;;)
    {
      Cache::Data::inv(mbox.addr(Mbox0_read));
      // Reading the mailbox removes the entry, so it is read once per pass and only when not
      // empty.
      if (!(mbox.read<unsigned int>(Mbox0_status) & Mbox_empty)
          && mbox.read<unsigned int>(Mbox0_read) == v)
        break;
      // Tested after the look at the mailbox, so an answer that has already arrived still counts
      // at the deadline.
      if (answer.passed())
        return fail(Failure::No_answer, request);
    }

  // Without this the CPU could read its own cached request instead of the answer.
  Cache::Data::inv(msg);
  Failure f = _m[W_cmd_and_response] == Code_request_successful
              ? tag_fault() : Failure::Refused;
  if (f != Failure::None)
    return fail(f, request);
  _failure = Failure::None;
  return true;
}

// A refused message has no detail line and prints failed_line alone.
void Mbox_gen::report_failure(char const *failed_line) const
{
  enum : unsigned { Seconds = Wait_limit_us / 1000000 };
  qz_uint32_t tag = _m[W_tag];
  if (_failure == Failure::No_room)
    printf("VC mailbox full for %u s, tag %08x not sent\n", Seconds, tag);
  else if (_failure == Failure::No_answer)
    printf("VC mailbox: no answer to tag %08x within %u s\n", tag, Seconds);
  else if (_failure == Failure::Tag_unanswered)
    printf("VC mailbox: tag %08x without its response bit\n", tag);
  else if (_failure == Failure::Answer_length)
    {
      unsigned len = _m[W_input_buffer_size] & ~Tag_response;
      if (len < _answer_size)
        printf("VC mailbox: tag %08x answered with %u bytes, %u needed\n",
               tag, len, unsigned(_answer_size));
      else
        printf("VC mailbox: tag %08x answered with %u bytes, beyond its"
               " buffer of %u\n", tag, len, unsigned(Value_buffer_size));
    }
  puts(failed_line);
}

namespace {

enum { Type_count = 21, Processor_count = 4, Old_rev_count = 22 };

// The text of a code the tables do not name, and the mark of one.
char const *const Unknown = "Unknown";

char const *const type_list[Type_count] =
{
  "A", "B", "A+", "B+", "2B", "Alpha", "CM1", Unknown, "3B", "Zero",
  "CM3", Unknown, "Zero W", "3B+", "3A+", "Internal use only", "CM3+",
  "4B", "Zero 2 W", "Pi 400", "CM4",
};

char const *const processor_list[Processor_count] =
{
  "BCM2835", "BCM2836", "BCM2837", "BCM2711",
};

enum Mem_old_rev : qz_uint8_t { Mem_inv = 0, Mem_256mb = 1, Mem_512mb = 2 };

struct Old_rev
{
  char model[4];
  qz_uint8_t rev;
  Mem_old_rev mem;
};

// Indexed by the whole old-style code: 0x10 is entry 16, the "B+" with 512 MB. The "N/A" entries
// keep later codes in position.
Old_rev const old_revs[Old_rev_count] =
{
  { "N/A", 0x00, Mem_inv },   { "N/A", 0x00, Mem_inv },
  { "B",   0x10, Mem_256mb }, { "B",   0x10, Mem_256mb },
  { "B",   0x20, Mem_256mb }, { "B",   0x20, Mem_256mb },
  { "B",   0x20, Mem_256mb }, { "A",   0x20, Mem_256mb },
  { "A",   0x20, Mem_256mb }, { "A",   0x20, Mem_256mb },
  { "N/A", 0x00, Mem_inv },   { "N/A", 0x00, Mem_inv },
  { "N/A", 0x00, Mem_inv },   { "B",   0x20, Mem_512mb },
  { "B",   0x20, Mem_512mb }, { "B",   0x20, Mem_512mb },
  { "B+",  0x12, Mem_512mb }, { "CM1", 0x10, Mem_512mb },
  { "A+",  0x11, Mem_256mb }, { "B+",  0x12, Mem_512mb },
  { "CM1", 0x10, Mem_512mb }, { "A+",  0x11, Mem_256mb },
};

Old_rev const *old_rev(qz_uint32_t code)
{
  return code < Old_rev_count ? &old_revs[code] : nullptr;
}

}

char const *Mbox_boardrev::type_str() const
{
  if (new_flag())
    return type() < Type_count ? type_list[type()] : Unknown;

  Old_rev const *o = old_rev(rev_raw());
  return o ? o->model : Unknown;
}

char const *Mbox_boardrev::processor_str() const
{
  return processor() < Processor_count ? processor_list[processor()] : Unknown;
}

bool Mbox_boardrev::known() const
{
  if (!new_flag())
    {
      Old_rev const *o = old_rev(rev_raw());
      return o && o->mem != Mem_inv;
    }
  return type() < Type_count && type_list[type()] != Unknown
         && processor() < Processor_count && memory() <= 5;
}

unsigned Mbox_boardrev::memory_size_mb() const
{
  // A field of 2 gives 256 << 2 = 1024 MB and 5 gives 8192; larger values fall back to 256.
  if (new_flag())
    return memory() <= 5 ? 256U << memory() : 256U;

  Old_rev const *o = old_rev(rev_raw());
  // Codes outside the table and Mem_inv entries count as 256 MB too.
  return o && o->mem == Mem_512mb ? 512 : 256;
}

qz_uint8_t Mbox_boardrev::old_rev_encoded() const
{
  Old_rev const *o = old_rev(rev_raw());
  return o ? o->rev : 0;
}

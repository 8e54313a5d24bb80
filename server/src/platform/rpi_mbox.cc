// The firmware mailbox exchange and the board revision tables.

#include "rpi_mbox.h"

#include <stdio.h>

#include "cache.h"
#include "io_regblock.h"

namespace {

// One wait on the firmware: over once the system timer has advanced by
// Wait_limit_us since the start (modulo 2^32, so a counter that wraps
// meanwhile changes nothing).
class Deadline
{
public:
  explicit Deadline(qz_addr_t soc_base)
  : _timer(soc_base + Mbox_gen::Systimer_clo), _start(now())
  {}

  bool passed() const { return now() - _start >= Mbox_gen::Wait_limit_us; }

private:
  qz_uint32_t now() const { return _timer.read<unsigned int>(0); }

  Qz::Io_register_block_mmio _timer;
  qz_uint32_t _start;
};

} // namespace

Mbox_gen::Mbox_gen(qz_addr_t base, qz_uint32_t tag_id,
                   qz_uint32_t input_buffer_size)
: _base(base)
{
  _m[W_buffer_size] = sizeof(_m);
  _m[W_cmd_and_response] = Code_process_request;
  _m[W_tag] = tag_id;
  _m[W_tag_buffer_size] = (W_end_tag - W_value0) * sizeof(_m[0]);
  _m[W_input_buffer_size] = input_buffer_size;
  _m[W_value0] = 0;
  _m[W_value1] = 0;
  _m[W_end_tag] = 0;
}

bool Mbox_gen::call()
{
  Qz::Io_register_block_mmio mbox(_base + Mbox_block);
  unsigned long msg = reinterpret_cast<unsigned long>(_m);

  Deadline room(_base);
  while (mbox.read<unsigned int>(Mbox1_status) & Mbox_full)
    if (room.passed())
      {
        _failure = Failure::No_room;
        return false;
      }

  Cache::Data::clean(msg);
  qz_uint32_t const v = msg | Channel_property;
  mbox.write<unsigned int>(Mbox1_write, v);
  Cache::Data::clean(mbox.addr(Mbox1_write));

  // Answers to other messages or channels are consumed and dropped.
  Deadline answer(_base);
  for (;;)
    {
      Cache::Data::inv(mbox.addr(Mbox0_read));
      if (!(mbox.read<unsigned int>(Mbox0_status) & Mbox_empty)
          && mbox.read<unsigned int>(Mbox0_read) == v)
        break;
      if (answer.passed())
        {
          _failure = Failure::No_answer;
          return false;
        }
    }

  Cache::Data::inv(msg);
  bool ok = _m[W_cmd_and_response] == Code_request_successful;
  _failure = ok ? Failure::None : Failure::Refused;
  return ok;
}

void Mbox_gen::report_failure(char const *failed_line) const
{
  enum : unsigned { Seconds = Wait_limit_us / 1000000 };
  qz_uint32_t tag = _m[W_tag];
  if (_failure == Failure::No_room)
    printf("VC mailbox full for %u s, tag %08x not sent\n", Seconds, tag);
  else if (_failure == Failure::No_answer)
    printf("VC mailbox: no answer to tag %08x within %u s\n", tag, Seconds);
  puts(failed_line);
}

namespace {

enum { Type_count = 21, Processor_count = 4, Old_rev_count = 22 };

char const *const type_list[Type_count] =
{
  "A", "B", "A+", "B+", "2B", "Alpha", "CM1", "Unknown", "3B", "Zero",
  "CM3", "Unknown", "Zero W", "3B+", "3A+", "Internal use only", "CM3+",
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

char const *const Unknown = "Unknown";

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

unsigned Mbox_boardrev::memory_size_mb() const
{
  if (new_flag())
    return memory() <= 5 ? 256U << memory() : 256U;

  Old_rev const *o = old_rev(rev_raw());
  return o && o->mem == Mem_512mb ? 512 : 256;
}

qz_uint8_t Mbox_boardrev::old_rev_encoded() const
{
  Old_rev const *o = old_rev(rev_raw());
  return o ? o->rev : 0;
}

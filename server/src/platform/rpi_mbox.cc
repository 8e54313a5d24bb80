// The firmware mailbox exchange and the board revision tables.

#include "rpi_mbox.h"

#include "cache.h"
#include "io_regblock.h"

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

  Cache::Data::clean(msg);
  qz_uint32_t const v = msg | Channel_property;
  mbox.write<unsigned int>(Mbox1_write, v);
  Cache::Data::clean(mbox.addr(Mbox1_write));

  // Answers to other messages or channels are consumed and dropped.
  for (;;)
    {
      Cache::Data::inv(mbox.addr(Mbox0_read));
      if (mbox.read<unsigned int>(Mbox0_status) & Mbox_empty)
        continue;
      if (mbox.read<unsigned int>(Mbox0_read) == v)
        break;
    }

  Cache::Data::inv(msg);
  return _m[W_cmd_and_response] == Code_request_successful;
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

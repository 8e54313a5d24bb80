// Samples of free memory: bytes in RAM that no other descriptor covers,
// the first, middle and last byte of each gap, which "-presetmem=" must
// have set to its fill byte.

#include "checks.h"
#include "cpu.h"

namespace {

enum : unsigned { Max_samples = 24 };
qz_uint64_t const Preset_end = 0xBD000000;    // the loader presets no higher

// The lowest descriptor other than RAM that reaches into [from, to].
Mem_map::Range const *next_taken(Mem_map const &map, qz_uint64_t from, qz_uint64_t to)
{
  Mem_map::Range const *best = nullptr;
  for (unsigned i = 0; i < map.n; ++i)
    {
      Mem_map::Range const &d = map.d[i];
      if (d.type == Qz::Kip::Mem_desc::Conventional || d.end < from || d.start > to)
        continue;
      if (!best || d.start < best->start)
        best = &d;
    }
  return best;
}

} // namespace

void report_free_samples(Report &r, Mem_map const &map)
{
  unsigned n = 0;
  auto sample = [&](qz_uint64_t a) {
    if (n < Max_samples)
      {
        r.sample(Key("free.").num(n), a, mem_read8(a));
        ++n;
      }
  };
  for (unsigned i = 0; i < map.n && n < Max_samples; ++i)
    {
      Mem_map::Range const &ram = map.d[i];
      if (ram.type != Qz::Kip::Mem_desc::Conventional)
        continue;
      qz_uint64_t pos = ram.start;
      qz_uint64_t last = ram.end < Preset_end ? ram.end : Preset_end;
      while (pos <= last && n < Max_samples)
        {
          Mem_map::Range const *t = next_taken(map, pos, last);
          if (!t || t->start > pos)
            {
              qz_uint64_t gap_end = t ? t->start - 1 : last;
              sample(pos);
              sample(pos + (gap_end - pos) / 2);
              sample(gap_end);
            }
          if (!t)
            break;
          if (qz_uint64_t(t->end) + 1 > pos)
            pos = qz_uint64_t(t->end) + 1;
        }
    }
  r.hex("free.count", n);
}

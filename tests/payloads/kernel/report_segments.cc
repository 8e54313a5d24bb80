// The loaded segments of the kernel, sigma0 and the roottask: where they
// are, a checksum of their memory, and whether the part behind the file
// data is zero.

#include "checks.h"
#include "cpu.h"
#include "image_table.h"
#include "kip_page.h"

extern "C" char __text_start[], __text_end[];
extern "C" char __data_start[], __data_file_end[], __data_end[];

namespace {

struct Segment { qz_addr_t start, file_end, end; };

void report_segment(Report &r, char const *who, unsigned i, Segment const &s)
{
  auto k = [&](char const *field) { return Key("seg.").add(who).add(".").num(i).add(field); };
  r.hex(k(".addr"), s.start);
  r.hex(k(".file_size"), s.file_end - s.start);
  r.hex(k(".size"), s.end - s.start);
  r.hex(k(".fnv"), fnv1a(s.start, s.end));
  qz_addr_t dirty = s.file_end;
  while (dirty < s.end && mem_read8(dirty) == 0)
    ++dirty;
  if (dirty == s.end)
    r.text(k(".tail"), "zero");
  else
    r.hex(k(".tail"), dirty);
}

// The table behind the entry of sigma0 or the roottask.
void report_task(Report &r, Mem_map const &map, char const *who, qz_addr_t entry)
{
  Key absent = Key("seg.").add(who);
  // The table lies at an entry of ARM code, word aligned: any other entry
  // (a Thumb one, a broken ELF header's) has none to read.
  if ((entry & 3) || !map.is_ram(entry, IMAGE_TABLE_SEGS_OFFSET)
      || mmio_read32(entry + IMAGE_TABLE_MAGIC_OFFSET) != IMAGE_TABLE_MAGIC)
    {
      r.text(absent, "absent");
      return;
    }
  unsigned n = mmio_read32(entry + IMAGE_TABLE_COUNT_OFFSET);
  if (n > IMAGE_TABLE_MAX_SEGMENTS
      || !map.is_ram(entry, IMAGE_TABLE_SEGS_OFFSET + n * IMAGE_TABLE_SEG_SIZE))
    {
      r.text(absent, "bad-table");
      return;
    }
  r.hex(Key("seg.").add(who).add(".count"), n);
  for (unsigned i = 0; i < n; ++i)
    {
      qz_addr_t e = entry + IMAGE_TABLE_SEGS_OFFSET + i * IMAGE_TABLE_SEG_SIZE;
      auto rel = [](qz_addr_t w) { return w + mmio_read32(w); };
      Segment s{ rel(e), rel(e + 4), rel(e + 8) };
      if (s.file_end < s.start || s.end < s.file_end || !map.is_ram(s.start, s.end - s.start))
        r.text(Key("seg.").add(who).add(".").num(i), "unreadable");
      else
        report_segment(r, who, i, s);
    }
}

} // namespace

void report_segments(Report &r, Mem_map const &map)
{
  // The KIP and options page segment is left out: the loader writes it.
  Segment const own[] = {
    { qz_addr_t(__text_start), qz_addr_t(__text_end), qz_addr_t(__text_end) },
    { qz_addr_t(__data_start), qz_addr_t(__data_file_end), qz_addr_t(__data_end) },
  };
  r.hex("seg.kernel.count", 2);
  for (unsigned i = 0; i < 2; ++i)
    report_segment(r, "kernel", i, own[i]);
  report_task(r, map, "sigma0", kip_page.kip.sigma0_eip);
  report_task(r, map, "roottask", kip_page.kip.root_eip);
}

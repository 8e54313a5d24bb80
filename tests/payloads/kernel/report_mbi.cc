// The boot information: header, every record, and a checksum of every
// module's bytes where the record says they are.

#include "checks.h"
#include "cpu.h"
#include "mbi.h"

namespace {

enum { Max_records = 200, Max_cmdline = 256 };

// The bytes behind a command line's NUL up to the next 4-byte boundary.
bool word_padded(qz_addr_t s, unsigned len)
{
  // With s = 0x1000 and len = 5 the NUL is at 0x1005, and 0x1006 and 0x1007 are checked. With len
  // = 3 the scan starts on a boundary and checks nothing.
  for (qz_addr_t a = s + len + 1; a & 3; ++a)
    if (mem_read8(a))
      return false;
  return true;
}

void report_cmdline(Report &r, Mem_map const &map, unsigned i, qz_uint64_t addr)
{
  Key k = Key("mbi.mod.").num(i).add(".cmdline");
  if (addr == 0)
    {
      r.text(k, "(none)");
      return;
    }
  // The upper half is tested first, because is_ram() takes 32 bits and would judge a truncated
  // address.
  if (addr >> 32 || !map.is_ram(addr, 1))
    {
      r.text(k, "(unreadable)");
      return;
    }
  // Room for the longest text reported plus its NUL.
  char buf[Max_cmdline + 1];
  unsigned len = 0;
  while (len < Max_cmdline && map.is_ram(addr + len, 4)
         && (buf[len] = mem_read8(addr + len)))
    ++len;
  buf[len] = 0;
  r.text(k, buf, Max_cmdline);
  r.hex(Key("mbi.mod.").num(i).add(".cmdline_padded"),
        len < Max_cmdline && word_padded(addr, len), 1);
}

void report_record(Report &r, Mem_map const &map, unsigned i,
                   qzutil_qzmod_mod const volatile &m)
{
  qz_uint64_t start = m.mod_start, end = m.mod_end;
  r.hex(Key("mbi.mod.").num(i).add(".flags"), m.flags, 16);
  r.hex(Key("mbi.mod.").num(i).add(".start"), start, 16);
  r.hex(Key("mbi.mod.").num(i).add(".end"), end, 16);
  r.hex(Key("mbi.mod.").num(i).add(".cmdline_addr"), m.cmdline, 16);
  report_cmdline(r, map, i, m.cmdline);
  Key k = Key("mbi.mod.").num(i).add(".fnv");
  // The end is exclusive. Once it fits in 32 bits and is not below start, start fits too. An empty
  // module still needs its start in RAM, since is_ram() counts size 0 as one byte; its checksum is
  // then the hash's start value.
  if (end >> 32 || end < start || !map.is_ram(start, end - start))
    r.text(k, "unreadable");
  else
    r.hex(k, fnv1a(start, end));
}

} // namespace

void report_mbi(Report &r, Mem_map const &map, qz_uint32_t addr)
{
  r.hex("mbi.addr", addr);
  if (!map.is_ram(addr, sizeof(qzutil_qzmod_info)))
    {
      r.text("mbi", "unreadable");
      return;
    }
  qzutil_qzmod_info const volatile &h =
    *reinterpret_cast<qzutil_qzmod_info const volatile *>(addr);
  r.hex("mbi.flags", h.flags, 16);
  r.hex("mbi.cmdline", h.cmdline, 16);
  r.hex("mbi.mods_addr", h.mods_addr, 16);
  r.hex("mbi.mods_count", h.mods_count);
  r.hex("mbi._pad", h._pad);
  r.hex("mbi.vbe_ctrl_info", h.vbe_ctrl_info, 16);
  r.hex("mbi.vbe_mode_info", h.vbe_mode_info, 16);

  qz_uint64_t mods = h.mods_addr;
  unsigned count = h.mods_count;
  // Bounds the report for a damaged count; the mbi.mods_count line above still shows the raw
  // value.
  if (count > Max_records)
    count = Max_records;
  // The whole array must lie in one RAM descriptor before any record is touched. With a count of 0
  // the address itself is still tested.
  if (mods >> 32 || !map.is_ram(mods, count * sizeof(qzutil_qzmod_mod)))
    {
      r.text("mbi.mods", "unreadable");
      return;
    }
  auto recs = reinterpret_cast<qzutil_qzmod_mod const volatile *>(qz_addr_t(mods));
  for (unsigned i = 0; i < count; ++i)
    report_record(r, map, i, recs[i]);
}

// The readable report of the demo kernel (kernel-demo.elf): the hand-over
// in sections a person can follow on the console, each fact the kernel can
// judge on its own marked "ok" or "MISMATCH", and a summary line at the end.
// The KEY=VALUE report of the other variants is for the host side, which
// knows what the image holds; this one checks only what the kernel itself
// knows (its own pages as built, the CPU, the structure of what it got).

#include "demo_report.h"

#include "cpu.h"
#include "image_table.h"
#include "kip_page.h"
#include "kopts_page.h"
#include "mbi.h"
#include "report.h"

// Only the addresses of these symbols matter as bounds; the bytes from __data_file_end up to
// __data_end are the part that must read as zero.
extern "C" char __text_start[], __text_end[];
extern "C" char __data_start[], __data_file_end[], __data_end[];

namespace {

using Qz::Kip::Mem_desc;

enum : qz_uint32_t
{
  Mode_mask = 0x1f, Mode_svc = 0x13, Mode_hyp = 0x1a,
  Max_modules = 32, Max_shown_cmdline = 60,
};

// Console output with the few number formats the report needs, and the
// tally of failed checks.
class Out
{
public:
  explicit Out(Console &c) : _c(c) {}

  Out &s(char const *t) { _c.write(t); return *this; }
  // Prints exactly `digits` digits, highest first, and drops anything above them: the mode 0x13
  // with two digits gives "13", and by default only the low 32 bits appear.
  Out &hex(qz_uint64_t v, unsigned digits = 8)
  {
    static char const hexdig[] = "0123456789abcdef";
    for (unsigned i = digits; i--;)
      _c.putc(hexdig[(v >> (4 * i)) & 0xf]);
    return *this;
  }
  Out &dec(qz_uint32_t v)
  {
    // A 32-bit value has at most ten decimal digits. They are produced lowest first (105 gives 5,
    // 0, 1) and printed backwards; the do loop makes zero come out as "0".
    char d[11];
    unsigned n = 0;
    do
      d[n++] = '0' + v % 10;
    while (v /= 10);
    while (n)
      _c.putc(d[--n]);
    return *this;
  }
  // "ok" or "MISMATCH"; counts the mismatches.
  Out &check(bool good)
  {
    if (!good)
      ++_failed;
    return s(good ? "ok" : "MISMATCH");
  }
  unsigned failed() const { return _failed; }

private:
  Console &_c;
  unsigned _failed = 0;
};

// Compares at most `size` characters and stops early at a NUL both texts share. For "rpi" in a
// 16-byte field that means four bytes, so whatever follows the NUL does not matter.
bool same_text(char const volatile *a, char const *b, unsigned size)
{
  for (unsigned i = 0; i < size; ++i)
    {
      if (a[i] != b[i])
        return false;
      if (!b[i])
        return true;
    }
  return true;
}

// Bytes of the page that differ from the reference copy where the loader
// has no business writing.
unsigned stray_bytes(void const volatile *page, void const *reference,
                     unsigned size, bool (*may_change)(unsigned))
{
  auto p = static_cast<unsigned char const volatile *>(page);
  auto r = static_cast<unsigned char const *>(reference);
  unsigned n = 0;
  for (unsigned i = 0; i < size; ++i)
    if (!may_change(i) && p[i] != r[i])
      ++n;
  return n;
}

char const *mem_type_name(unsigned t)
{
  switch (t)
    {
    case Mem_desc::Conventional: return "RAM";
    case Mem_desc::Reserved:     return "reserved (kernel)";
    case Mem_desc::Dedicated:    return "dedicated (sigma0)";
    case Mem_desc::Shared:       return "shared";
    case Mem_desc::Info:         return "info";
    case Mem_desc::Bootloader:   return "boot loader";
    case Mem_desc::Arch:         return "arch";
    default:                     return "undefined";
    }
}

char const *module_kind(qz_uint64_t flags)
{
  // The whole flags value is compared, so an extra bit set makes a module a plain one. The names
  // are padded to equal width to keep the columns aligned.
  switch (flags)
    {
    case 1: return "kernel  ";
    case 2: return "sigma0  ";
    case 3: return "roottask";
    default: return "module  ";
    }
}

void entry_section(Out &o, qz_uint32_t sp, qz_uint32_t cpsr, Entry_count const &c)
{
  // Only SVC passes: HYP is named in the output but still counts as a mismatch. The stack must be
  // 8-byte aligned, as the ARM procedure call standard requires.
  qz_uint32_t mode = cpsr & Mode_mask;
  o.s("  Entry: ").s(mode == Mode_svc ? "SVC" : mode == Mode_hyp ? "HYP" : "other")
   .s(" mode (").hex(mode, 2).s("), stack at ").hex(sp).s(": ")
   .check(mode == Mode_svc && sp % 8 == 0).s("\n");
  // CNTFRQ may only be read where the entry code found the generic timer; on a core without it the
  // access would be an undefined instruction.
  if (c.read)
    o.s("  Generic timer at entry: ").dec(qz_uint32_t(c.cntpct))
     .s(" ticks at ").dec(read_cntfrq()).s(" Hz\n");
}

void kip_section(Out &o, Mem_map &map, qz_uint32_t midr)
{
  Kip_page volatile &p = kip_page;
  qz_kernel_info_t volatile &k = p.kip;

  // The 16-byte name field may be filled without a terminator, so the copy has one more byte for a
  // NUL.
  char name[17];
  for (unsigned i = 0; i < 16; ++i)
    name[i] = k.platform_info.name[i];
  name[16] = 0;
  o.s("  KIP at 0x").hex(qz_addr_t(&p)).s(": magic ").check(k.magic == Qz_KIP_MAGIC)
   .s(", version ").hex(k.version).s(" ").check(k.version == KIP_VERSION)
   .s(", platform \"").s(name).s("\" ")
   .check(same_text(k.platform_info.name, "rpi", 16)).s("\n");

  // Uses `map` by reference, so it gives a useful answer only after map.read() below. The RAM
  // check comes first because an entry field left as built, 0xE1E1E1E1, must not be dereferenced
  // blindly.
  auto has_table = [&](qz_addr_t eip) {
    return map.is_ram(eip, IMAGE_TABLE_SEGS_OFFSET)
           && mmio_read32(eip + IMAGE_TABLE_MAGIC_OFFSET) == IMAGE_TABLE_MAGIC;
  };
  o.s("  KIP: sigma0 ip ").hex(k.sigma0_eip).s(" sp ").hex(k.sigma0_esp)
   .s(", roottask ip ").hex(k.root_eip).s(" sp ").hex(k.root_esp).s(": ");
  // Map first: the descriptors tell where reading is safe.
  map.read(p.desc, Kip_desc_slots);
  // The entry points are the loader's to fill in, whereas the stack pointers must still have their
  // built-in values.
  o.check(has_table(k.sigma0_eip) && has_table(k.root_eip)
          && k.sigma0_esp == Kip_sigma0_esp && k.root_esp == Kip_root_esp).s("\n");

  bool cpu_ok = true;
  unsigned words = has_feature_registers(midr) ? Cpuid_words : Cpuid_main_words;
  // The identification words are read as one array starting at MIDR, so index i here has to match
  // index i of read_cpuid(). Without the feature registers only the first six are compared.
  qz_uint32_t const volatile *arch = &k.platform_info.arch.MIDR;
  for (unsigned i = 0; i < words; ++i)
    cpu_ok &= arch[i] == read_cpuid(i);
  o.s("  KIP: CPU identification, MIDR ").hex(arch[0]).s(", ").dec(words)
   .s(" words against the CPU: ").check(cpu_ok).s("\n");

  // The guard follows the last descriptor slot directly, so a loader writing one descriptor too
  // many hits it. Guard bytes are not among those the loader may change, so such an overrun also
  // shows up as stray writes.
  bool guard_ok = true;
  for (unsigned i = 0; i < Kip_guard_words; ++i)
    guard_ok &= p.guard[i] == Kip_guard_value;
  unsigned stray = stray_bytes(&p, &kip_reference, Kip_page_size, kip_byte_may_change);
  o.s("  KIP: ").dec(map.n).s(" memory descriptors, RAM first ")
   .check(map.n > 0 && map.d[0].type == Mem_desc::Conventional)
   .s(", guard behind them ").check(guard_ok)
   .s(", stray writes ").dec(stray).s(" ").check(stray == 0).s("\n");
  for (unsigned i = 0; i < map.n; ++i)
    o.s("    ").hex(map.d[i].start).s(" - ").hex(map.d[i].end).s("  ")
     .s(mem_type_name(map.d[i].type)).s("\n");
}

void kopts_section(Out &o)
{
  Qz_kernel_options::Options volatile &k = kopts_page.opts;
  unsigned stray = stray_bytes(&kopts_page, &kopts_reference, Kopts_page_size,
                               kopts_byte_may_change);
  o.s("  Options page at 0x").hex(qz_addr_t(&kopts_page)).s(": magic ")
   .check(k.magic == KOPTS_MAGIC).s(", version ").dec(k.version).s(" ")
   .check(k.version == KOPTS_VERSION).s(", stray writes ").dec(stray).s(" ")
   .check(stray == 0).s("\n");
  o.s("  Console UART at ").hex(k.uart.base_address, 8).s(", ").dec(k.uart.baud)
   .s(" baud, irq ").dec(k.uart.irqno).s(": ")
   .check(k.uart.base_address != 0 && k.uart.baud == 115200).s("\n");
}

void module_line(Out &o, Mem_map const &map, unsigned i,
                 qzutil_qzmod_mod const volatile &m)
{
  // The record is volatile, so its fields are copied once and the checks and the output work on
  // the same values.
  qz_uint64_t start = m.mod_start, end = m.mod_end, cl = m.cmdline;
  o.s("    ").dec(i).s(" ").s(module_kind(m.flags)).s(" ").hex(start).s(" - ")
   .hex(end).s(" (").dec(qz_uint32_t(end - start)).s(" bytes) ");
  // With end below 4 GiB and start not above it, both fit 32-bit addresses and end - start cannot
  // wrap. Only then is the range looked up, and only a readable module is hashed.
  bool readable = !(end >> 32) && start <= end && map.is_ram(start, end - start);
  if (readable)
    o.s("fnv ").hex(fnv1a(start, end)).s(" ");
  o.check(readable && !(start & 0xfff)).s("\n      \"");
  // The length of the command line is unknown, so each byte is checked against the map before it
  // is read. Printing stops at the NUL, at the end of RAM or after 60 characters; an absent line
  // prints as "" and is no mismatch.
  if (cl && !(cl >> 32) && map.is_ram(cl, 1))
    for (unsigned n = 0; n < Max_shown_cmdline && map.is_ram(cl + n, 1); ++n)
      {
        char ch = mem_read8(cl + n);
        if (!ch)
          break;
        // Control and non-ASCII bytes become '?', so a damaged command line cannot disturb the
        // console output.
        char s[2] = { ch >= 0x20 && ch < 0x7f ? ch : '?', 0 };
        o.s(s);
      }
  o.s("\"\n");
}

void mbi_section(Out &o, Mem_map const &map)
{
  qz_addr_t addr = kip_page.kip.user_ptr;
  o.s("  Boot information at 0x").hex(addr).s(": ");
  // The header has to lie in RAM before any field is read; an address that is not page-aligned is
  // rejected here too.
  if (!map.is_ram(addr, sizeof(qzutil_qzmod_info)) || (addr & 0xfff))
    {
      o.check(false).s(" (not in RAM)\n");
      return;
    }
  auto &h = *reinterpret_cast<qzutil_qzmod_info const volatile *>(addr);
  qz_uint64_t mods = h.mods_addr;
  unsigned count = h.mods_count;
  // The records must follow the header immediately. Limiting count before the multiplication keeps
  // the table size from wrapping, and the tests stop at the first failure, so is_ram() sees only a
  // bounded size.
  bool table_ok = mods == addr + sizeof(qzutil_qzmod_info) && count <= Max_modules
                  && map.is_ram(mods, count * sizeof(qzutil_qzmod_mod));
  o.dec(count).s(" modules, table ").check(table_ok).s("\n");
  if (!table_ok)
    return;
  auto recs = reinterpret_cast<qzutil_qzmod_mod const volatile *>(qz_addr_t(mods));
  for (unsigned i = 0; i < count; ++i)
    module_line(o, map, i, recs[i]);
  // count >= 3 is tested first, so the three records are not read from a shorter table. Modules
  // after these may have any flags.
  o.s("  Modules in order kernel, sigma0, roottask: ")
   .check(count >= 3 && recs[0].flags == 1 && recs[1].flags == 2
          && recs[2].flags == 3).s("\n");
}

// The loader cleared [file_end, end).
bool tail_zero(qz_addr_t file_end, qz_addr_t end)
{
  // An empty range passes, which is right for a segment whose memory ends with its file data.
  for (qz_addr_t a = file_end; a < end; ++a)
    if (mem_read8(a))
      return false;
  return true;
}

void task_segments(Out &o, Mem_map const &map, char const *who, qz_addr_t entry)
{
  o.s("  ").s(who).s(" segments: ");
  // The first 12 bytes cover the branch, the magic and the count, so these can be read before the
  // table's full length is known.
  if (!map.is_ram(entry, IMAGE_TABLE_SEGS_OFFSET)
      || mmio_read32(entry + IMAGE_TABLE_MAGIC_OFFSET) != IMAGE_TABLE_MAGIC)
    {
      o.s("no segment table ").check(false).s("\n");
      return;
    }
  unsigned n = mmio_read32(entry + IMAGE_TABLE_COUNT_OFFSET);
  // The range is checked again once n is known: four segments need 12 + 4 * 12 = 60 bytes. A count
  // of zero fails.
  bool ok = n && n <= IMAGE_TABLE_MAX_SEGMENTS
            && map.is_ram(entry, IMAGE_TABLE_SEGS_OFFSET + n * IMAGE_TABLE_SEG_SIZE);
  for (unsigned i = 0; ok && i < n; ++i)
    {
      qz_addr_t e = entry + IMAGE_TABLE_SEGS_OFFSET + i * IMAGE_TABLE_SEG_SIZE;
      // Each word is an offset from its own address, and unsigned wrap-around makes backward
      // offsets work: at 0x40000c the value 0xfffffff4 gives 0x400000.
      auto rel = [](qz_addr_t w) { return w + mmio_read32(w); };
      qz_addr_t start = rel(e), file_end = rel(e + 4), end = rel(e + 8);
      // The order matters: sorted bounds keep end - start from wrapping, and the tail is read only
      // once the segment is known to be RAM. A bad segment is still printed, then the loop ends.
      ok = start <= file_end && file_end <= end
           && map.is_ram(start, end - start) && tail_zero(file_end, end);
      o.s(i ? ", " : "").hex(start).s("-").hex(end - 1);
    }
  o.s(", zeroed tails ").check(ok).s("\n");
}

void segments_section(Out &o, Mem_map const &map)
{
  // The data segment must begin with this text; the NUL is left out of the comparison.
  static char const data_text[] = "verifier kernel data segment";
  bool data_ok = same_text(__data_start, data_text, sizeof(data_text) - 1)
                 && tail_zero(qz_addr_t(__data_file_end), qz_addr_t(__data_end));
  o.s("  kernel segments: text ").hex(qz_addr_t(__text_start)).s("-")
   .hex(qz_addr_t(__text_end) - 1).s(", data ").hex(qz_addr_t(__data_start))
   .s("-").hex(qz_addr_t(__data_end) - 1).s(", contents and zeroed tail ")
   .check(data_ok).s("\n");
  task_segments(o, map, "sigma0", kip_page.kip.sigma0_eip);
  task_segments(o, map, "roottask", kip_page.kip.root_eip);
}

} // namespace

void demo_report(Console &con, qz_uint32_t sp, qz_uint32_t cpsr,
                 Entry_count const &count, qz_uint32_t midr)
{
  Out o(con);
  // kip_section fills this map from the KIP's descriptors, so it has to run before mbi_section and
  // segments_section, which consult the map before reading memory.
  Mem_map map;
  o.s("\nMorvek verifier kernel: checking what the boot loader handed over\n");
  entry_section(o, sp, cpsr, count);
  kip_section(o, map, midr);
  kopts_section(o);
  mbi_section(o, map);
  segments_section(o, map);
  if (o.failed())
    o.s("Kernel: ").dec(o.failed()).s(" checks FAILED\n");
  else
    o.s("Kernel: all checks passed\n");
  // This only announces the reset; carrying it out is left to the caller.
  o.s("Kernel: resetting the board\n");
}

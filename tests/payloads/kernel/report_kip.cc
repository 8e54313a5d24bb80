// KIP: the fields the loader writes, the kernel's own values it must keep,
// the CPU identification compared with the CPU, the memory descriptors.

#include "checks.h"
#include "cpu.h"
#include "kip_page.h"

namespace {

// One index serves three things: this name, the word at that position in the KIP's arch record and
// the register read_cpuid() returns. Change their order together.
char const *const arch_names[] = {
  "MIDR", "CTR", "TCMTR", "TLBTR", "MPIDR", "REVIDR",
  "ID_PFR0", "ID_PFR1", "ID_DFR0", "ID_AFR0",
  "ID_MMFR0", "ID_MMFR1", "ID_MMFR2", "ID_MMFR3",
  "ID_ISAR0", "ID_ISAR1", "ID_ISAR2", "ID_ISAR3", "ID_ISAR4", "ID_ISAR5",
};

enum { Arch_words = Cpuid_words, Main_id_words = Cpuid_main_words };
static_assert(sizeof(arch_names) / sizeof(arch_names[0]) == Arch_words, "arch names");
static_assert(Arch_words * 4 == sizeof(qz_kip_platform_info_arch), "arch words");

} // namespace

// The index follows arch_names, not the register encoding: c0 has no entry for opcode 4, so index
// 4 reads c0, 5. An index above 18 reads the last register.
qz_uint32_t read_cpuid(unsigned i)
{
  switch (i)
    {
    case 0: return KV_READ_CP15_C0(c0, 0);
    case 1: return KV_READ_CP15_C0(c0, 1);
    case 2: return KV_READ_CP15_C0(c0, 2);
    case 3: return KV_READ_CP15_C0(c0, 3);
    case 4: return KV_READ_CP15_C0(c0, 5);
    case 5: return KV_READ_CP15_C0(c0, 6);
    case 6: return KV_READ_CP15_C0(c1, 0);
    case 7: return KV_READ_CP15_C0(c1, 1);
    case 8: return KV_READ_CP15_C0(c1, 2);
    case 9: return KV_READ_CP15_C0(c1, 3);
    case 10: return KV_READ_CP15_C0(c1, 4);
    case 11: return KV_READ_CP15_C0(c1, 5);
    case 12: return KV_READ_CP15_C0(c1, 6);
    case 13: return KV_READ_CP15_C0(c1, 7);
    case 14: return KV_READ_CP15_C0(c2, 0);
    case 15: return KV_READ_CP15_C0(c2, 1);
    case 16: return KV_READ_CP15_C0(c2, 2);
    case 17: return KV_READ_CP15_C0(c2, 3);
    case 18: return KV_READ_CP15_C0(c2, 4);
    default: return KV_READ_CP15_C0(c2, 5);
    }
}

namespace {

// The text ends with a NUL and only NULs follow it up to the field's end.
bool nul_padded(char const *s, unsigned size)
{
  unsigned i = 0;
  while (i < size && s[i])
    ++i;
  // The field is full without a NUL, so it counts as not padded.
  if (i == size)
    return false;
  for (; i < size; ++i)
    if (s[i])
      return false;
  return true;
}

// Walks NUL-terminated texts laid end to end: the first is the version, the following ones are
// features, up to an empty text or the end of the page.
void report_strings(Report &r, char const volatile *s, char const volatile *end)
{
  char buf[64];
  // Puts the next text into buf, cut to 63 characters, and tells whether it was non-empty. Each
  // read tests s against end first, so a start beyond the page gives an empty text.
  auto next = [&](void) -> bool {
    unsigned len = 0;
    while (s < end && *s && len + 1 < sizeof(buf))
      buf[len++] = *s++;
    buf[len] = 0;
    while (s < end && *s)     // cut over-long texts, keep walking
      ++s;
    // Steps over the NUL. At the end of the page this leaves s beyond end, which is why the tests
    // use < and not !=.
    ++s;
    return len != 0;
  };
  next();
  r.text("kip.version_text", buf);
  unsigned n = 0;
  while (s < end && next())
    r.text(Key("kip.feature.").num(n++), buf);
  r.hex("kip.feature.count", n);
}

void report_arch(Report &r, qz_kip_platform_info_arch const volatile &arch,
                 qz_uint32_t midr)
{
  // Treats the record as an array of words starting at MIDR; the size assertion above keeps the
  // loop inside it.
  qz_uint32_t const volatile *words = &arch.MIDR;
  bool feature_regs = has_feature_registers(midr);
  for (unsigned i = 0; i < Arch_words; ++i)
    {
      r.hex(Key("kip.arch.").add(arch_names[i]), words[i]);
      // The later registers are read only if this CPU has them. The KIP's word is reported either
      // way, so the two key sets stay the same length.
      if (i < Main_id_words || feature_regs)
        r.hex(Key("cpu.").add(arch_names[i]), read_cpuid(i));
      else
        r.text(Key("cpu.").add(arch_names[i]), "unread");
    }
}

void report_descriptors(Report &r, Mem_map &map, Kip_page volatile &p)
{
  qz_uint32_t mem_info = p.kip.mem_info;
  r.hex("kip.mem_info", mem_info);
  // The layout is ours; read the area where we put it, not where the
  // (possibly damaged) field points.
  map.read(p.desc, Kip_desc_slots);
  r.hex("kip.md.count", map.n);
  for (unsigned i = 0; i < map.n; ++i)
    r.pair(Key("kip.md.").num(i), p.desc[i]._l, p.desc[i]._h);
  // Kip_guard_words stands for "no damage", as no valid index reaches it. Only the first changed
  // word is kept, and its value is reported, not its position.
  unsigned bad = Kip_guard_words;
  for (unsigned i = 0; i < Kip_guard_words; ++i)
    if (p.guard[i] != Kip_guard_value && bad == Kip_guard_words)
      bad = i;
  if (bad == Kip_guard_words)
    r.text("kip.md.guard", "intact");
  else
    r.hex("kip.md.guard", p.guard[bad]);
}

} // namespace

// Has to run before the other reports that take the map, because the map is filled here. The
// returned user_ptr is the address report_mbi() starts from.
qz_uint32_t report_kip(Report &r, Mem_map &map, qz_uint32_t midr)
{
  Kip_page volatile &p = kip_page;
  qz_kernel_info_t volatile &k = p.kip;
  r.hex("kip.addr", qz_addr_t(&kip_page));
  r.hex("kip.magic", k.magic);
  r.hex("kip.version", k.version);
  r.hex("kip.sigma0_eip", k.sigma0_eip);
  r.hex("kip.sigma0_esp", k.sigma0_esp);
  r.hex("kip.root_eip", k.root_eip);
  r.hex("kip.root_esp", k.root_esp);
  r.hex("kip.user_ptr", k.user_ptr);

  // One byte more than the field, so that a name filling all 16 bytes still ends in a NUL when
  // printed; name_padded is then 0.
  char name[17];
  for (unsigned i = 0; i < 16; ++i)
    name[i] = k.platform_info.name[i];
  name[16] = 0;
  r.text("kip.platform.name", name);
  r.hex("kip.platform.name_padded", nul_padded(name, 16), 1);

  // The offset counts units of 16 bytes: a value of 22 means byte 352 (0x160) of the page.
  char const volatile *strings =
    reinterpret_cast<char const volatile *>(&p) + 16 * k.offset_version_strings;
  report_strings(r, strings, reinterpret_cast<char const volatile *>(&p) + Kip_page_size);
  report_arch(r, k.platform_info.arch, midr);
  report_descriptors(r, map, p);
  report_foreign_writes(r, "kip.foreign_writes",
                        reinterpret_cast<unsigned char const volatile *>(&p),
                        reinterpret_cast<unsigned char const *>(&kip_reference),
                        Kip_page_size, kip_byte_may_change);
  return k.user_ptr;
}

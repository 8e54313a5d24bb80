#include "kip_page.h"

namespace {

char const version_text[] = "Morvek verifier kernel";

#if KIP_FEATURE_SET == 0
char const features[] = "";
#elif KIP_FEATURE_SET == 1
char const features[] = "arm:hyp";
#elif KIP_FEATURE_SET == 2
char const features[] = "arm:hypx";
#elif KIP_FEATURE_SET == 3
char const features[] = "utest_opts=xxxxxxxx\0arm:v7\0utest_opts=yyy\0utest_opts=";
#else
#error unknown KIP_FEATURE_SET
#endif

template<unsigned N>
constexpr unsigned copy_text(char *dst, char const (&src)[N])
{
  for (unsigned i = 0; i < N; ++i)
    dst[i] = src[i];
  return N;
}

constexpr Kip_page make_kip_page(qz_uint32_t magic)
{
  Kip_page p{};
  for (unsigned i = 0; i < sizeof(p._gap0); ++i)
    p._gap0[i] = 0x6B;
  for (unsigned i = 0; i < sizeof(p._gap1); ++i)
    p._gap1[i] = 0x6C;

  qz_kernel_info_t &k = p.kip;
  k.magic = magic;
  k.version = KIP_VERSION;
  k.offset_version_strings = Kip_strings_offset / 16;
  k.fill0[0] = 0xF0; k.fill0[1] = 0xF1; k.fill0[2] = 0xF2;
  k.kip_sys_calls = 0x5C;
  k.scheduler_granularity = 1000;
  for (unsigned i = 0; i < 3; ++i)
    k._res00[i] = 0x52000000 + i;
  k.sigma0_esp = Kip_sigma0_esp;
  k.sigma0_eip = Kip_eip_unset;
  k.sigma1_esp = 0x51515151;
  k.sigma1_eip = 0x51E1E1E1;
  k.root_esp = Kip_root_esp;
  k.root_eip = Kip_eip_unset;
  k.mem_info = (Kip_desc_offset << 16) | Kip_desc_slots;
  k._clock_val = 0x00C10C4000C10C4ULL;
  k.frequency_cpu = 700000;
  k.frequency_bus = 250000;
  k.user_ptr = 0;
  k.vhw_offset = 0x0FF5E700;
  k.platform_info.is_mp = 0x3A3A3A3A;

  qz_kip_platform_info_arch &a = k.platform_info.arch;
  qz_uint32_t w = Kip_arch_pattern;
  a.MIDR = w++; a.CTR = w++; a.TCMTR = w++; a.TLBTR = w++;
  a.MPIDR = w++; a.REVIDR = w++;
  a.ID_PFR[0] = w++; a.ID_PFR[1] = w++; a.ID_DFR0 = w++; a.ID_AFR0 = w++;
  for (unsigned i = 0; i < 4; ++i)
    a.ID_MMFR[i] = w++;
  for (unsigned i = 0; i < 6; ++i)
    a.ID_ISAR[i] = w++;

  for (unsigned i = 0; i < Kip_guard_words; ++i)
    p.guard[i] = Kip_guard_value;

  unsigned n = copy_text(p.strings, version_text);
  n += copy_text(p.strings + n, features);
  // sizeof(features) counted its NUL; an empty text behind it ends the list
  // (Kip_page's zero initialisation provides it).
  (void)n;
  return p;
}

} // namespace

// Both are built at compile time (constexpr): the kernel runs no
// constructors, and the loader reads the page before the kernel runs.
#ifndef NO_KIP
namespace { constexpr Kip_page kip_initial = make_kip_page(Qz_KIP_MAGIC); }
__attribute__((section(".kip"), used))
Kip_page kip_page = kip_initial;
#else
// An image without a KIP: the page exists for the code's sake, without
// magic and outside the KIP section, so the loader finds nothing.
namespace { constexpr Kip_page kip_initial = make_kip_page(0); }
Kip_page kip_page = kip_initial;
#endif

__attribute__((used))
constexpr Kip_page kip_reference = make_kip_page(0);

namespace {

// The room behind the prefix of a "utest_opts=" feature is the loader's.
bool in_placeholder_room(unsigned o)
{
  static char const prefix[] = "utest_opts=";
  unsigned const prefix_len = sizeof(prefix) - 1;
  char const *s = kip_reference.strings;
  char const *end = s + sizeof(kip_reference.strings);
  while (s < end && *s)       // the version text
    ++s;
  for (++s; s < end && *s;)
    {
      unsigned len = 0;
      while (s + len < end && s[len])
        ++len;
      bool placeholder = len >= prefix_len;
      for (unsigned i = 0; placeholder && i < prefix_len; ++i)
        placeholder = s[i] == prefix[i];
      unsigned begin = (s - (char const *)&kip_reference) + prefix_len;
      if (placeholder && o >= begin && o < begin + (len - prefix_len))
        return true;
      s += len + 1;
    }
  return false;
}

} // namespace

bool kip_byte_may_change(unsigned o)
{
  auto in = [o](unsigned off, unsigned size) { return o >= off && o < off + size; };
  // The magic is reported on its own (the reference copy has none).
  return in(0, 4)
         || in(offsetof(qz_kernel_info_t, sigma0_eip), 4)
         || in(offsetof(qz_kernel_info_t, root_eip), 4)
         || in(offsetof(qz_kernel_info_t, user_ptr), 4)
         || in(offsetof(qz_kernel_info_t, platform_info.name), 16)
         || in(offsetof(qz_kernel_info_t, platform_info.arch),
               sizeof(qz_kip_platform_info_arch))
         || in(Kip_desc_offset, 8 * Kip_desc_slots)
         || in_placeholder_room(o);
}

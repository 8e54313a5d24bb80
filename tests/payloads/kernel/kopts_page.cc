#include "kopts_page.h"

namespace {

constexpr Kopts_page make_kopts_page(qz_uint32_t magic)
{
  Kopts_page p{};
  p.opts.magic = magic;
  p.opts.version = KOPTS_VERSION;
  p.opts.core_spin_addr =
    (qz_uint64_t(Kopts_core_spin_addr_hi) << 32) | Kopts_core_spin_addr_lo;
  for (unsigned i = 0; i < sizeof(p.tail); ++i)
    p.tail[i] = Kopts_tail_fill;
  return p;
}

} // namespace

// Built at compile time (constexpr): the kernel runs no constructors.
namespace { constexpr Kopts_page kopts_initial = make_kopts_page(KOPTS_MAGIC); }
__attribute__((section(".kopts"), used))
Kopts_page kopts_page = kopts_initial;

// Magic 0: nothing may mistake the copy for the page.
__attribute__((used))
constexpr Kopts_page kopts_reference = make_kopts_page(0);

bool kopts_byte_may_change(unsigned o)
{
  using Qz_kernel_options::Options;
  auto in = [o](unsigned off, unsigned size) { return o >= off && o < off + size; };
  // The magic is reported on its own (the reference copy has none).
  return in(0, 4)
         || in(offsetof(Options, flags), 4)
         || in(offsetof(Options, kmemsize), 4)
         || in(offsetof(Options, uart), sizeof(Qz_kernel_options::Uart))
         || in(offsetof(Options, kdg_cmd), sizeof(Options::kdg_cmd))
         || in(offsetof(Options, tbuf_entries), 4)
         || in(offsetof(Options, out_buf), 4);
}

// The caches while the loader runs, and as the kernel finds them.

#include "loader_caches.h"

#include "cache.h"
#include "cpu.h"

namespace {

unsigned const Cache_bits = SCTLR_C | SCTLR_I;

// The C and I bits the kernel gets, per control register. Recorded before
// the zero-initialised data is cleared, so it lives in the initialised
// data.
struct Kernel_caches
{
  unsigned sctlr;
  unsigned hsctlr;
};

Kernel_caches kernel_caches __attribute__((section(".data")));

} // namespace

namespace Loader_caches {

void start()
{
  unsigned keep = crt0_image_moved ? 0 : Cache_bits;
  kernel_caches.sctlr = Cpu::sctlr() & keep;
  if (Cpu::mode() == Cpu::Mode_hyp)
    kernel_caches.hsctlr = Cpu::hsctlr() & keep;
  insn_on();
}

void insn_on()
{
  Cache::Insn::invalidate();
  Cpu::set_ctlr(Cpu::ctlr() | SCTLR_I);
}

void for_kernel()
{
  unsigned bits = Cpu::mode() == Cpu::Mode_hyp ? kernel_caches.hsctlr
                                               : kernel_caches.sctlr;
  Cpu::set_ctlr((Cpu::ctlr() & ~Cache_bits) | bits);
  Cache::sync_for_new_code(Cpu::data_cache_on());
}

unsigned image_insn_bit()
{
  unsigned bits = Cpu::mode() == Cpu::Mode_hyp ? kernel_caches.hsctlr
                                               : kernel_caches.sctlr;
  return bits & SCTLR_I;
}

void for_image()
{
  Cpu::set_ctlr((Cpu::ctlr() & ~Cache_bits) | image_insn_bit());
  Cache::sync_for_new_code(true);
}

} // namespace Loader_caches

// Sending the parked CPUs on: the parking loop's branch rewritten.

#include "parked_cpus.h"

#include "cache.h"
#include "cp15.h"

extern "C" {
void cpu_park_release();
extern char cpu_park_loop_end[];
unsigned long parked_cpus_target;
unsigned parked_cpus_insn_bit;
unsigned char volatile parked_cpus_released[Parked_cpus::Max_cpus];
}

namespace {

// B . - 4, the last word of the parking loop: back to its WFI.
enum : unsigned { Branch_back_to_wfi = 0xeafffffd, Branch = 0xea000000 };

unsigned branch_from_to(unsigned long from, unsigned long to)
{ return Branch | (((to - (from + 8)) >> 2) & 0xffffff); }

// The rewritten word in memory before any core fetches it anew: the
// whole instruction cache and the branch predictor dropped on every core
// of the inner-shareable domain (ICIALLUIS, BPIALLIS: the Cortex-A cores
// with the multiprocessing extensions, the only ones that park here).
void fetch_afresh_everywhere()
{
  Barrier::dsb_sy();
  CP15_WRITE(c7, 0, c1, 0, 0);
  CP15_WRITE(c7, 0, c1, 6, 0);
  Barrier::dsb_sy();
  Barrier::isb_sy();
}

} // namespace

namespace Parked_cpus {

bool redirect(unsigned long first_byte, unsigned insn_bit)
{
  unsigned long branch_at = reinterpret_cast<unsigned long>(cpu_park_loop_end) - 4;
  unsigned volatile *loop_end = reinterpret_cast<unsigned volatile *>(branch_at);
  if (*loop_end != Branch_back_to_wfi)
    return false;
  parked_cpus_target = first_byte;
  parked_cpus_insn_bit = insn_bit;
  for (unsigned char volatile &r : parked_cpus_released)
    r = 0;
  *loop_end = branch_from_to(branch_at,
                             reinterpret_cast<unsigned long>(&cpu_park_release));
  fetch_afresh_everywhere();
  return true;
}

unsigned released()
{
  unsigned m = 0;
  for (unsigned i = 0; i < Max_cpus; ++i)
    if (parked_cpus_released[i])
      m |= 1u << i;
  return m;
}

} // namespace Parked_cpus

// The barrier form of the running core, and the cache maintenance
// sequences around memory shared with another bus master.

#include "cache.h"

#include "cpu.h"

namespace Barrier {

void dsb_system()
{
  if (Cpu::is_armv7(Cpu::midr()))
    dsb_sy();
  else
    dsb_cp15();
}

void isb()
{
  if (Cpu::is_armv7(Cpu::midr()))
    isb_sy();
  else
    isb_cp15();
}

} // namespace Barrier

namespace Cache { namespace Data {

void clean(unsigned long addr)
{
  Barrier::dsb_system();
  clean_line(addr);
  Insn::inv_all();
  Barrier::dsb_system();
}

void inv(unsigned long addr)
{
  Barrier::dsb_system();
  inv_line(addr);
  Insn::inv_all();
  Barrier::dsb_system();
}

}} // namespace Cache::Data

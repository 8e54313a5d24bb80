// The barrier form of the running core, and the cache maintenance
// sequences around memory shared with another bus master and around code
// written as data.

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

namespace Cache {

namespace Data {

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

namespace {

// CLIDR: the cache type of level n (0 = L1) in bits 3n to 3n+2, the level
// of coherency in bits 24 to 26. CCSIDR: log2(line words) - 2 in bits 0 to
// 2, ways - 1 in bits 3 to 12, sets - 1 in bits 13 to 27.
enum : unsigned
{
  Clidr_loc_shift = 24,
  Clidr_ctype_bits = 3,
  Ctype_first_data = 2,     // 2 data only, 3 separate, 4 unified
  Level_shift = 1,          // of a set/way value and of CSSELR
};

void clean_level(unsigned level)
{
  unsigned ccsidr = Cache::ccsidr(level << Level_shift);
  unsigned line_shift = (ccsidr & 7) + 4;
  unsigned ways = ((ccsidr >> 3) & 0x3ff) + 1;
  unsigned sets = ((ccsidr >> 13) & 0x7fff) + 1;
  // The way number sits in the top bits of the operand.
  unsigned way_shift = ways > 1 ? __builtin_clz(ways - 1) : 0;

  for (unsigned way = 0; way < ways; ++way)
    for (unsigned set = 0; set < sets; ++set)
      clean_setway((way << way_shift) | (set << line_shift)
                   | (level << Level_shift));
}

} // namespace

// On ARMv7 a DSB behind each level: without one, a set/way operation on
// the next level may overtake those on this one (Cortex-A7 erratum
// 814220), and the outer level would be cleaned before the inner one has
// written its lines into it.
void clean_all()
{
  if (!Cpu::is_armv7(Cpu::midr()))
    {
      clean_all_armv6();
      Barrier::dsb_system();
      return;
    }
  unsigned clidr = Cache::clidr();
  unsigned loc = (clidr >> Clidr_loc_shift) & 7;
  for (unsigned level = 0; level < loc; ++level)
    if (((clidr >> (Clidr_ctype_bits * level)) & 7) >= Ctype_first_data)
      {
        clean_level(level);
        Barrier::dsb_system();
      }
}

} // namespace Data

void Insn::invalidate()
{
  Barrier::dsb_system();
  if (Cpu::midr_part(Cpu::midr()) == MIDR_PART_ARM1176)
    inv_all_arm1176();
  else
    inv_all();
}

void sync_for_new_code(bool data_cache_on)
{
  if (data_cache_on)
    Data::clean_all();
  Insn::invalidate();
  Branch_predictor::inv_all();
  Barrier::dsb_system();
  Barrier::isb();
}

} // namespace Cache

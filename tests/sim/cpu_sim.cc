#include "cpu_sim.h"

#include <cstring>

#include "cpu.h"

Cpu_sim cpu_sim = [] { Cpu_sim s; s.reset(); return s; }();

void Cpu_sim::reset()
{
  std::memset(this, 0, sizeof(*this));
  cortex_a7();
  mode = Cpu::Mode_svc;
}

void Cpu_sim::arm1176()
{
  midr = 0x410fb767;
  ctr = 0x1d152152;
  mpidr = 0;
  id_c1[1] = 0x00000011;   // no Virtualization Extensions
  id_c1[4] = 0x01130003;   // VMSAv6
}

static void cortex(Cpu_sim *s, unsigned midr, unsigned mpidr)
{
  s->midr = midr;
  s->ctr = 0x84448003;
  s->mpidr = mpidr;
  s->id_c1[0] = 0x00001131;
  s->id_c1[1] = 0x00011011;   // Virtualization Extensions present
  s->id_c1[4] = 0x10101105;
  for (unsigned i = 0; i < 6; ++i)
    s->id_c2[i] = 0x02101110 + i;
}

void Cpu_sim::cortex_a7()  { cortex(this, 0x410fc075, 0x80000f00); }
void Cpu_sim::cortex_a53() { cortex(this, 0x410fd034, 0x80000000); }
void Cpu_sim::cortex_a72() { cortex(this, 0x410fd083, 0x80000000); }

namespace Cpu {

unsigned midr()   { return cpu_sim.midr; }
unsigned ctr()    { return cpu_sim.ctr; }
unsigned tcmtr()  { return cpu_sim.tcmtr; }
unsigned tlbtr()  { return cpu_sim.tlbtr; }
unsigned mpidr()  { return cpu_sim.mpidr; }
unsigned revidr() { return cpu_sim.revidr; }
unsigned id_c1(unsigned opc2) { return cpu_sim.id_c1[opc2 & 7]; }
unsigned id_c2(unsigned opc2) { return opc2 < 6 ? cpu_sim.id_c2[opc2] : 0; }
unsigned mode()   { return cpu_sim.mode; }

void hyp_to_svc()
{
  ++cpu_sim.hyp_to_svc_calls;
  cpu_sim.mode = Mode_svc;
}

} // namespace Cpu

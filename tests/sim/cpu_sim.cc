#include "cpu_sim.h"
#include "parked_cpus.h"
#include "platform_arm.h"

#include <ios>

#include "board_sim_bus.h"
#include "cache.h"
#include "cpu.h"
#include "exception_vectors.h"
#include "hyp_report.h"
#include "loader_caches.h"

// Going through reset() gives code that runs before any explicit reset the same Cortex-A7 state.
Cpu_sim cpu_sim = [] { Cpu_sim s; s.reset(); return s; }();

void Cpu_sim::reset()
{
  *this = Cpu_sim();
  // This variable lives outside the object, so the assignment above does not clear it.
  crt0_image_moved = 0;
  cortex_a7();
  mode = Cpu::Mode_svc;
}

void Cpu_sim::arm1176()
{
  // Only the fields named here change; the others, such as the cache geometry, keep what reset()
  // set.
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
  // The values differ per index, 0x02101110 to 0x02101115, so a read with the wrong opc2 shows.
  for (unsigned i = 0; i < 6; ++i)
    s->id_c2[i] = 0x02101110 + i;
  // A small made-up geometry: separate L1 caches (data: 4 ways, 2 sets),
  // a unified L2 (8 ways, 4 sets), 64-byte lines, coherency beyond L2.
  s->clidr = 0x02000023;
  // The index is the CSSELR value: 0 is the L1 data cache, 2 the L2. Sets and ways are stored
  // minus one and the line size as log2(words) - 2, so 1, 3 and 2 mean 2 sets, 4 ways and 16
  // words.
  s->ccsidr[0] = (1 << 13) | (3 << 3) | 2;
  s->ccsidr[2] = (3 << 13) | (7 << 3) | 2;
}

void Cpu_sim::cortex_a7()  { cortex(this, 0x410fc075, 0x80000f00); }
void Cpu_sim::cortex_a53() { cortex(this, 0x410fd034, 0x80000000); }
void Cpu_sim::cortex_a72() { cortex(this, 0x410fd083, 0x80000000); }

std::vector<Cpu_op> Cpu_sim::ops_of(Cpu_op::Kind kind) const
{
  std::vector<Cpu_op> r;
  for (Cpu_op const &op : ops)
    if (op.kind == kind)
      r.push_back(op);
  return r;
}

std::ostream &operator << (std::ostream &os, Cpu_op const &op)
{
  static char const *const names[] = {
    "dsb (cp15)", "dsb sy", "isb (cp15)", "isb sy",
    "dcache clean line", "dcache inv line", "icache inv all",
    "sctlr write",
    "dcache clean all", "dcache clean set/way", "branch predictor inv all",
    "vectors install", "vectors restore hyp", "vectors restore",
    "icache inv all (ARM1176)",
    "hsctlr write", "hcr write", "hstr write", "hcptr write",
    "cnthctl write", "cntvoff write", "cntv_ctl write", "hyp to svc",
    "vpidr write", "vmpidr write", "hdcr write", "cnthp_ctl write",
    "hyp report install",
  };
  std::ios_base::fmtflags f = os.flags();
  os << names[op.kind] << "(0x" << std::hex << op.value << std::dec
     << ") after " << op.bus_accesses << " bus accesses";
  os.flags(f);
  return os;
}

static void record(Cpu_op::Kind kind, unsigned long value = 0)
{
  // With three accesses in the bus log the entry gets 3, placing it between the third and the
  // fourth.
  cpu_sim.ops.push_back(Cpu_op{kind, value, Mmio_bus::log().size()});
}

// A register write the code reads back: kept and recorded.
static void store(unsigned *reg, Cpu_op::Kind kind, unsigned value)
{
  *reg = value;
  record(kind, value);
}

namespace Cpu {

// Non-secure SVC, entered from HYP, reads VPIDR and VMPIDR in their place.
static bool reads_virtual_ids()
{ return cpu_sim.hyp_to_svc_calls && cpu_sim.mode != Cpu::Mode_hyp; }

// If cpu_hyp_to_svc() runs after a reset without a set_vpidr(), this returns 0 instead of the
// core's MIDR.
unsigned midr()
{ return reads_virtual_ids() ? cpu_sim.vpidr : cpu_sim.midr; }

unsigned ctr()    { return cpu_sim.ctr; }
unsigned tcmtr()  { return cpu_sim.tcmtr; }
unsigned tlbtr()  { return cpu_sim.tlbtr; }

unsigned mpidr()
{ return reads_virtual_ids() ? cpu_sim.vmpidr : cpu_sim.mpidr; }

unsigned revidr() { return cpu_sim.revidr; }
// The mask keeps the index inside the eight entries: 9 reads entry 1.
unsigned id_c1(unsigned opc2) { return cpu_sim.id_c1[opc2 & 7]; }
unsigned id_c2(unsigned opc2) { return opc2 < 6 ? cpu_sim.id_c2[opc2] : 0; }
unsigned mode()   { return cpu_sim.mode; }

unsigned sctlr()  { return cpu_sim.sctlr; }
unsigned hsctlr() { return cpu_sim.hsctlr; }

void set_sctlr(unsigned value)
{ store(&cpu_sim.sctlr, Cpu_op::Sctlr_write, value); }

void set_hsctlr(unsigned value)
{ store(&cpu_sim.hsctlr, Cpu_op::Hsctlr_write, value); }

void set_vpidr(unsigned value)
{ store(&cpu_sim.vpidr, Cpu_op::Vpidr_write, value); }

void set_vmpidr(unsigned value)
{ store(&cpu_sim.vmpidr, Cpu_op::Vmpidr_write, value); }

unsigned hdcr()                { return cpu_sim.hdcr; }
void set_hdcr(unsigned value)
{ store(&cpu_sim.hdcr, Cpu_op::Hdcr_write, value); }
void set_cnthp_ctl(unsigned value) { record(Cpu_op::Cnthp_ctl_write, value); }
void set_hcr(unsigned value)   { record(Cpu_op::Hcr_write, value); }
void set_hstr(unsigned value)  { record(Cpu_op::Hstr_write, value); }
unsigned hcptr()               { return cpu_sim.hcptr; }
unsigned cnthctl()             { return cpu_sim.cnthctl; }
unsigned cntv_ctl()            { return cpu_sim.cntv_ctl; }

void set_hcptr(unsigned value)
{ store(&cpu_sim.hcptr, Cpu_op::Hcptr_write, value); }

void set_cnthctl(unsigned value)
{ store(&cpu_sim.cnthctl, Cpu_op::Cnthctl_write, value); }

void set_cntvoff(unsigned long long value)
{ record(Cpu_op::Cntvoff_write, value); }

void set_cntv_ctl(unsigned value)
{ store(&cpu_sim.cntv_ctl, Cpu_op::Cntv_ctl_write, value); }

} // namespace Cpu

extern "C" void cpu_hyp_to_svc()
{
  // The count goes up before anything is recorded, so after a reset a vector operation with value
  // 0 came before the first switch and one with value 1 after it.
  ++cpu_sim.hyp_to_svc_calls;
  cpu_sim.mode = Cpu::Mode_svc;
  record(Cpu_op::Hyp_to_svc, Cpu::Mode_svc);
}

// Static storage makes this zero before the initialiser of cpu_sim runs, although it is defined
// further down.
unsigned crt0_image_moved;

// No caches on the host: the operations are only recorded. Being calls
// into another translation unit, they also keep the compiler from holding
// memory in registers across them, as the simulated firmware writes behind
// the code's back.
namespace Barrier {

void dsb_cp15() { record(Cpu_op::Dsb_cp15); }
void dsb_sy()   { record(Cpu_op::Dsb_sy); }
void isb_cp15() { record(Cpu_op::Isb_cp15); }
void isb_sy()   { record(Cpu_op::Isb_sy); }

} // namespace Barrier

namespace Cache {

// The address is kept as passed, not rounded down to a cache line.
void Data::clean_line(unsigned long addr)
{ record(Cpu_op::Dcache_clean_line, addr); }

void Data::inv_line(unsigned long addr)
{ record(Cpu_op::Dcache_inv_line, addr); }

void Data::clean_all_armv6() { record(Cpu_op::Dcache_clean_all); }

void Data::clean_setway(unsigned long setway)
{ record(Cpu_op::Dcache_clean_setway, setway); }

void Insn::inv_all() { record(Cpu_op::Icache_inv_all); }
void Insn::inv_all_arm1176() { record(Cpu_op::Icache_inv_all_arm1176); }

void Branch_predictor::inv_all() { record(Cpu_op::Bp_inv_all); }

unsigned clidr() { return cpu_sim.clidr; }

// Selectors without a geometry read 0, such as 1 for the L1 instruction cache.
unsigned ccsidr(unsigned csselr) { return cpu_sim.ccsidr[csselr & 15]; }

} // namespace Cache

namespace Parked_cpus {

bool redirect(unsigned long first_byte, unsigned)
{
  if (cpu_sim.parking_loop)
    record(Cpu_op::Parked_redirect, first_byte);
  return cpu_sim.parking_loop;
}

unsigned released() { return cpu_sim.parked_released; }

} // namespace Parked_cpus

extern "C" void arm_enter_image(unsigned long first_byte,
                                unsigned long const regs[4])
{
  record(Cpu_op::Enter_image, first_byte);
  for (unsigned i = 0; i < 4; ++i)
    cpu_sim.entered_regs[i] = regs[i];
  throw Image_entered{ first_byte };
}

// The vector bases are not simulated: the calls are only recorded.
namespace Exception_vectors {

void install()
{ record(Cpu_op::Vectors_install, cpu_sim.hyp_to_svc_calls); }

void restore_hyp()
{ record(Cpu_op::Vectors_restore_hyp, cpu_sim.hyp_to_svc_calls); }

void restore()
{ record(Cpu_op::Vectors_restore, cpu_sim.hyp_to_svc_calls); }

} // namespace Exception_vectors

// Nor is HVBAR: the HYP report's installation is recorded with the UART's
// data register, and the wires kept.
Uart_wire hyp_report_uart;
Reset_wire hyp_report_reset;

void Hyp_report::install(Uart_wire const &uart, Reset_wire const &reset)
{
  hyp_report_uart = uart;
  hyp_report_reset = reset;
  record(Cpu_op::Hyp_report_install, uart.data);
}

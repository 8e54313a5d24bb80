#pragma once
// The simulated CPU of the host tests: the values the Cpu:: accessors
// return, what hyp_to_svc() did, and the barrier, cache and SCTLR
// operations the code asked for, in order.

#include <cstddef>
#include <ostream>
#include <vector>

// One operation of the CPU that leaves no trace in memory.
struct Cpu_op
{
  enum Kind
  {
    Dsb_cp15, Dsb_sy, Isb_cp15, Isb_sy,
    Dcache_clean_line, Dcache_inv_line, Icache_inv_all,
    Sctlr_write,
    Dcache_clean_all, Dcache_clean_setway, Bp_inv_all,
    // The exception vectors (exception_vectors.h); value: the calls of
    // hyp_to_svc() so far.
    Vectors_install, Vectors_restore_hyp, Vectors_restore,
    Icache_inv_all_arm1176,
    // HYP mode's registers and the virtual timer's control, and the
    // mode switch itself (value: the new mode).
    Hsctlr_write, Hcr_write, Hstr_write, Hcptr_write, Cnthctl_write,
    Cntvoff_write, Cntv_ctl_write, Hyp_to_svc, Vpidr_write, Vmpidr_write,
    Hdcr_write, Cnthp_ctl_write,
    // The HYP report vectors in place (hyp_report.h).
    Hyp_report_install,
    // The way into another boot image (value: its first byte): the parking
    // loop pointed at it, and the jump itself.
    Parked_redirect, Enter_image,
  };

  Kind kind;
  unsigned long value;          // the address or the value written, else 0
  // Accesses on the simulated bus (Mmio_bus::log()) before this operation,
  // which places it among them.
  std::size_t bus_accesses;

  bool operator == (Cpu_op const &o) const
  {
    return kind == o.kind && value == o.value
           && bus_accesses == o.bus_accesses;
  }
};

std::ostream &operator << (std::ostream &os, Cpu_op const &op);

struct Cpu_sim
{
  unsigned midr = 0, ctr = 0, tcmtr = 0, tlbtr = 0, mpidr = 0, revidr = 0;
  unsigned id_c1[8] = {};
  unsigned id_c2[6] = {};
  unsigned mode = 0;
  unsigned sctlr = 0;
  unsigned hsctlr = 0;
  // HYP mode's registers as the entry found them (HCR, HSTR and CNTVOFF
  // are only written).
  unsigned hcptr = 0, cnthctl = 0, cntv_ctl = 0, hdcr = 0;
  // What MIDR and MPIDR read once hyp_to_svc() has left HYP mode for
  // non-secure SVC (UNKNOWN at reset on the ARMv8 cores: 0 here).
  unsigned vpidr = 0, vmpidr = 0;
  // Cache identification: CLIDR, and CCSIDR per CSSELR value.
  unsigned clidr = 0;
  unsigned ccsidr[16] = {};
  unsigned hyp_to_svc_calls = 0;
  // The parking loop is the entry code's (Parked_cpus::redirect), and the
  // CPUs that have left it since (Parked_cpus::released).
  bool parking_loop = true;
  unsigned parked_released = 0;
  // The registers arm_enter_image() would pass.
  unsigned long entered_regs[4] = {};
  std::vector<Cpu_op> ops;

  // A Cortex-A7 (BCM2836) in SVC mode, nothing recorded.
  void reset();
  // The identification of the boards' cores.
  void arm1176();
  void cortex_a7();
  void cortex_a53();
  void cortex_a72();

  // The recorded operations of one kind.
  std::vector<Cpu_op> ops_of(Cpu_op::Kind kind) const;
};

extern Cpu_sim cpu_sim;

// What the last Hyp_report::install was given.
struct Uart_wire;
struct Reset_wire;
extern Uart_wire hyp_report_uart;
extern Reset_wire hyp_report_reset;

// Thrown by the simulated arm_enter_image(): the jump does not return.
struct Image_entered
{
  unsigned long first_byte;
};

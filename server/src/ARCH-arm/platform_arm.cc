// ARM kernel configuration: which mode the kernel runs in, the CPU
// identification for the KIP, and the mode switch before the jump.

#include "platform_arm.h"

#include <stdio.h>

#include "boot_args.h"
#include "cpu.h"
#include "exception_vectors.h"
#include "hyp_report.h"
#include "kassert.h"
#include "kip.h"
#include "loader_caches.h"
#include "parked_cpus.h"
#include "support.h"

void Platform_arm::setup_kernel_config_arm_common(qz_kernel_info_t *kip)
{
  kernel_type = qz_kip_kernel_has_feature(kip, "arm:hyp") ? EL_Support::EL2
                                                          : EL_Support::EL1;

  reserve_parked_cpus_code(cpu_bootup_code_start, cpu_bootup_code_end);
}

namespace {

void store_cpu_identification(qz_kip_platform_info_arch *a)
{
  a->MIDR = Cpu::midr();
  a->CTR = Cpu::ctr();
  a->TCMTR = Cpu::tcmtr();
  a->TLBTR = Cpu::tlbtr();
  a->MPIDR = Cpu::mpidr();
  a->REVIDR = Cpu::revidr();

  if (!Cpu::has_feature_registers(a->MIDR))
    return;

  a->ID_PFR[0] = Cpu::id_c1(0);
  a->ID_PFR[1] = Cpu::id_c1(1);
  a->ID_DFR0 = Cpu::id_c1(2);
  a->ID_AFR0 = Cpu::id_c1(3);
  for (unsigned i = 0; i < 4; ++i)
    a->ID_MMFR[i] = Cpu::id_c1(4 + i);
  for (unsigned i = 0; i < 6; ++i)
    a->ID_ISAR[i] = Cpu::id_c2(i);
}

// HYP mode's settings as a kernel in SVC mode needs them, whatever the
// firmware left (of these it sets only CNTVOFF and CNTV_CTL): MIDR and
// MPIDR reading in SVC as in HYP (non-secure PL1 reads VPIDR and VMPIDR
// in their place, UNKNOWN at reset on the ARMv8 cores; the loader's own
// cache maintenance goes by MIDR after the switch too), the physical
// counter and timer open to it, the virtual count without an offset,
// nothing of it trapped to HYP mode (the FPU, Advanced SIMD, trace and
// CPACR untrapped; the performance monitors and debug registers too, their
// counters left to it as HDCR.HPMN has them), the virtual timer, which the
// firmware leaves running with its interrupt unmasked, and the HYP timer
// stopped; and SCTLR's fields that nobody set as a reset into PL1 leaves
// them. The exception return into SVC puts them in force.
void open_hyp_to_svc()
{
  Cpu::set_vpidr(Cpu::midr());
  Cpu::set_vmpidr(Cpu::mpidr());
  Cpu::set_cnthctl(Cpu::cnthctl() | CNTHCTL_PL1PCTEN | CNTHCTL_PL1PCEN);
  Cpu::set_cntvoff(0);
  Cpu::set_hcr(0);
  Cpu::set_hstr(0);
  Cpu::set_hcptr(Cpu::hcptr() & ~unsigned(HCPTR_FPU_TRAPS | HCPTR_TTA
                                          | HCPTR_TCPAC));
  Cpu::set_hdcr(Cpu::hdcr() & HDCR_HPMN_MASK);
  Cpu::set_cntv_ctl(Cpu::cntv_ctl() & ~unsigned(CNTV_CTL_ENABLE));
  Cpu::set_cnthp_ctl(0);
  Cpu::set_sctlr((Cpu::sctlr() & ~unsigned(SCTLR_PL1_RESET_CLEAR))
                 | SCTLR_PL1_RESET_SET);
}

} // namespace

void Platform_arm::setup_kernel_config(qz_kernel_info_t *kip)
{
  setup_kernel_config_arm_common(kip);

  qz_kip_platform_info_arch *cpuinfo = &kip->platform_info.arch;
  store_cpu_identification(cpuinfo);

  assert(kernel_type != EL_Support::Unknown);

  bool in_hyp = Cpu::mode() == Cpu::Mode_hyp;

  if (kernel_type == EL_Support::EL2)
    {
      if (in_hyp)
        return;

      puts("  Detected HYP kernel, switching to HYP mode");
      if (!Cpu::has_virtualization_extensions(cpuinfo->MIDR,
                                              cpuinfo->ID_PFR[1]))
        panic("\nCPU does not support Virtualization Extensions\n");
      if (!arm_switch_to_hyp())
        panic("\nNo switching functionality available on this platform.\n");
      if (Cpu::mode() != Cpu::Mode_hyp)
        panic("\nFailed to switch to HYP as required by Morvek.\n");
      return;
    }

  if (in_hyp)
    {
      puts("  Non-HYP kernel detected but running in HYP mode, switching back.");
      hyp_vectors_for_svc_kernel();
      open_hyp_to_svc();
      Cpu::hyp_to_svc();
      Loader_caches::insn_on();
    }
}

void Platform_arm::hyp_vectors_for_svc_kernel()
{
  Uart_wire uart;
  Reset_wire reset;
  if (hyp_report_wires(&uart, &reset))
    Hyp_report::install(uart, reset);
  else
    Exception_vectors::restore_hyp();
}

void Platform_arm::boot_kernel(unsigned long entry)
{
  Exception_vectors::restore();
  Loader_caches::for_kernel();
  Platform_base::boot_kernel(entry);
}

void Platform_arm::start_image(unsigned long first_byte)
{
  if (Cpu::is_armv7(Cpu::midr())
      && Parked_cpus::redirect(first_byte, Loader_caches::image_insn_bit()))
    release_parked_cpus();
  Exception_vectors::restore();
  Loader_caches::for_image();
  arm_enter_image(first_byte, boot_args.r);
}

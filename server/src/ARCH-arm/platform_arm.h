#pragma once
// The ARM layer between the platform interface and the boards: kernel kind
// (HYP or SVC), CPU identification into the KIP, the CPU mode for the kernel.

#include "platform.h"
#include "report_wire.h"

class Platform_arm : public Platform_base
{
public:
  enum class EL_Support { EL2 = 0, EL1 = 1, Unknown = 2 };

  Platform_arm() : kernel_type(EL_Support::Unknown) {}

  void setup_kernel_config(qz_kernel_info_t *kip) override;
  void setup_kernel_options(Qz_kernel_options::Options *) override {}
  void module_load_hook(qz_addr_t, qz_umword_t, qz_umword_t,
                        char const *) override {}
  virtual bool arm_switch_to_hyp() { return false; }
  // The console's UART and the board's reset for the HYP report behind a
  // kernel in SVC mode (hyp_report.h); false where the board has none,
  // and HVBAR then goes back as the loader found it.
  virtual bool hyp_report_wires(Uart_wire *, Reset_wire *) { return false; }
  // Puts back the exception vectors the loader found and the caches as
  // the kernel is to get them, then enters the kernel once the code it
  // runs is what memory holds: the loader wrote the kernel through the
  // data side, and the instruction cache (on while the loader runs) may
  // hold other lines for its addresses.
  void boot_kernel(unsigned long entry) override;

  // The CPUs parked in the loader's loop sent on to first_byte (where the
  // board wakes them), the vectors found put back, the data cache clean
  // and off, the instruction cache bit as found and the cache dropped,
  // then first_byte entered with r0-r3 as the boot stage passed them.
  void start_image(unsigned long first_byte) override;

  void setup_kernel_config_arm_common(qz_kernel_info_t *kip);

protected:
  // In HYP, before the loader leaves it for a kernel in SVC mode, where
  // HVBAR can no longer be written: HVBAR at the HYP report, or as found.
  void hyp_vectors_for_svc_kernel();

  // Wakes the CPUs that wait in the parking loop once it leads them to
  // the image, and waits (bounded) until they have left. The board's.
  virtual void release_parked_cpus() {}

  EL_Support kernel_type;
};

// Bounds of the code in which the secondary CPUs stay parked.
extern "C" char cpu_bootup_code_start[];
extern "C" char cpu_bootup_code_end[];

// The jump into another boot image (image_entry.S).
extern "C" [[noreturn]] void arm_enter_image(unsigned long first_byte,
                                             unsigned long const regs[4]);

// Test build only (kelvarine-faults.elf): the Raspberry Pi platform, which
// raises the CPU exception that the loader's command line asks for, so
// that the boot tests see the exception reports. "-fault=KIND" raises it
// right after the banner (in the mode the loader was entered in),
// "-fault=KIND@late" once the kernel's mode is set (after the loader has
// left HYP for a kernel without the HYP feature), "-fault=KIND@probe" while
// the platform is chosen, before there is a console; "-fault=KIND@bss"
// while the zero-initialised data is cleared and "-fault=KIND@ctor" in a
// static constructor (after the platform object's), before there is a
// platform. KIND:
//   undef      an undefined instruction
//   unaligned  a word load from an odd address, with alignment checking on
//   bkpt       a breakpoint: a prefetch abort (HYP: by its syndrome)
//   svc        a supervisor call
//   nested     an undefined instruction, with a console that itself
//              executes one as soon as the report writes to it
//   heap       no exception: a request of 16 bytes from the C library's
//              allocator, which the loader refuses

#include <stdlib.h>
#include <string.h>

#include "boot_modules.h"
#include "cpu.h"
#include "fault_point.h"
#include "image_syms.h"
#include "rpi.h"
#include "support.h"
#include "uart_base.h"

namespace {

[[noreturn]] void undefined_instruction()
{
  asm volatile (".inst 0xe7f000f0" ::: "memory");   // udf #0
  __builtin_unreachable();
}

// A console whose every write is an undefined instruction.
class Trap_uart : public Qz::Uart
{
public:
  bool startup(Qz::Io_register_block const *) override { return true; }
  void shutdown() override {}
  bool change_mode(Transfer_mode, Baud_rate) override { return true; }
  int get_char(bool) const override { return -1; }
  int char_avail() const override { return 0; }
  int write(char const *, unsigned long, bool) const override
  { undefined_instruction(); }
  bool enable_rx_irq(bool) override { return false; }
};

void alignment_checking_on()
{
  Cpu::set_ctlr(Cpu::ctlr() | SCTLR_A);
}

void raise(char const *kind)
{
  static unsigned words[2] = { 0x11223344, 0x55667788 };

  if (!strcmp(kind, "undef"))
    undefined_instruction();
  if (!strcmp(kind, "unaligned"))
    {
      alignment_checking_on();
      unsigned value;
      asm volatile ("ldr %0, [%1]" : "=r"(value)
                    : "r"(reinterpret_cast<char *>(words) + 1) : "memory");
    }
  if (!strcmp(kind, "bkpt"))
    asm volatile ("bkpt #0" ::: "memory");
  if (!strcmp(kind, "svc"))
    asm volatile ("svc #0" ::: "memory", "lr");
  if (!strcmp(kind, "nested"))
    {
      static Trap_uart trap;
      set_stdio_uart(&trap);
      undefined_instruction();
    }
  if (!strcmp(kind, "heap"))
    {
      void *volatile p = malloc(16);
      (void)p;
    }
  panic("fault test: no exception for \"%s\"", kind);
}

// The option's kind if it names this point ("" for right after the
// banner, "late", "probe"), else null.
char const *fault_at(char const *point, char const *cmdline)
{
  static char kind[16];
  char const *opt = cmdline ? strstr(cmdline, "-fault=") : nullptr;
  if (!opt)
    return nullptr;

  opt += strlen("-fault=");
  size_t len = strcspn(opt, " @");
  char const *at = opt[len] == '@' ? opt + len + 1 : "";
  if (strncmp(at, point, strlen(point)) || len >= sizeof(kind))
    return nullptr;
  if (*point == '\0' && *at != '\0')
    return nullptr;
  memcpy(kind, opt, len);
  kind[len] = '\0';
  return kind;
}

char const *loader_cmdline()
{
  return mod_info_mbi_cmdline(mod_header);
}

// Before the module table is converted: the header by its offset from the
// image's first byte, the command line (relative addressing) behind it.
char const *early_loader_cmdline()
{
  return mod_info_mbi_cmdline(reinterpret_cast<Mod_header const *>(
    loader_image_start() + image_info.module_header));
}

class Platform_arm_rpi_faults : public Platform_arm_rpi
{
public:
  // Once only: the exception path probes again for the board to reset.
  bool probe() override
  {
    static bool raised;
    if (!raised)
      {
        raised = true;
        if (char const *kind = fault_at("probe", early_loader_cmdline()))
          raise(kind);
      }
    return Platform_arm_rpi::probe();
  }

  void init_dt(Internal_module_list &) override
  {
    if (char const *kind = fault_at("", loader_cmdline()))
      raise(kind);
  }

  void late_setup(qz_kernel_info_t *) override
  {
    if (char const *kind = fault_at("late", loader_cmdline()))
      raise(kind);
  }
};

Platform_arm_rpi_faults Platform_arm_rpi_faults_inst;

// Constructed after the platform object, which comes first of all.
struct Fault_in_constructor
{
  Fault_in_constructor() { fault_point("ctor"); }
};

Fault_in_constructor fault_in_constructor;

} // namespace

void fault_point(char const *point)
{
  if (char const *kind = fault_at(point, early_loader_cmdline()))
    raise(kind);
}

REGISTER_PLATFORM(Platform_arm_rpi_faults, Platform_arm_rpi_faults_inst);

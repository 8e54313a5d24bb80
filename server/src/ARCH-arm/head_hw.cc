// The first C++ code of the boot CPU: the run-time set-up between the entry
// code and the start-up routine.

#include <string.h>

#include "boot_args.h"
#include "boot_modules.h"
#include "cpu.h"
#include "exception_report.h"
#include "fault_point.h"
#include "libc_glue.h"
#include "loader_caches.h"
#include "platform.h"
#include "startup.h"

extern "C" {
extern char _bss_start[], _bss_end[];
extern char crt0_stack_low[], crt0_stack_high[];

typedef void (*Ctor)();
extern Ctor __preinit_array_start[], __preinit_array_end[];
extern Ctor __CTORS_BEGIN[], __CTORS_END[];
extern Ctor __init_array_start[], __init_array_end[];

[[noreturn]] void __main(unsigned long r0, unsigned long r1,
                         unsigned long r2, unsigned long r3);
}

Boot_args boot_args;

static void call_ctors(Ctor *start, Ctor *end)
{
  for (Ctor *c = start; c < end; ++c)
    if (*c)
      (*c)();
}

static void ctor_init()
{
  call_ctors(__preinit_array_start, __preinit_array_end);
  call_ctors(__CTORS_BEGIN, __CTORS_END);
  call_ctors(__init_array_start, __init_array_end);
}

// Runs on the entry stack, which lies inside the zero-initialised area.
static void clear_bss()
{
  memset(_bss_start, 0, crt0_stack_low - _bss_start);
  fault_point("bss");
  memset(crt0_stack_high, 0, _bss_end - crt0_stack_high);
}

void __main(unsigned long r0, unsigned long r1, unsigned long r2,
            unsigned long r3)
{
  // The entry code has put the exception vectors in place: until the
  // platform's console exists, a fault takes the early report.
  Loader_caches::start();
  Cpu::mmu_off();
  clear_bss();
  init_stdio();

  boot_args.r[0] = r0;
  boot_args.r[1] = r1;
  boot_args.r[2] = r2;
  boot_args.r[3] = r3;

  ctor_init();
  Platform_base::iterate_platforms();
  exception_reports_on_console();
  init_modules_infos();
  startup(mod_info_mbi_cmdline(mod_header));

  for (;;)
    ;
}

// The report of an unexpected CPU exception.

#include "exception_report.h"

#include <stdio.h>

#include "arm_bits.h"
#include "platform.h"
#include "support.h"

namespace {

unsigned hsr_class(Exception_frame const &f)
{
  return (f.hsr >> HSR_EC_SHIFT) & HSR_EC_MASK;
}

bool thumb(Exception_frame const &f) { return f.spsr & PSR_T; }

bool interrupt(Exception_frame const &f)
{
  return f.vector == VECTOR_IRQ || f.vector == VECTOR_FIQ;
}

// A call taken to HYP: its syndrome says so (an interrupt leaves HSR as
// the last synchronous exception set it).
bool hyp_call(Exception_frame const &f)
{
  unsigned ec = hsr_class(f);
  return !interrupt(f) && (ec == HSR_EC_SVC || ec == HSR_EC_HVC);
}

char const *hyp_kind(Exception_frame const &f)
{
  switch (f.vector)
    {
    case VECTOR_IRQ: return "IRQ";
    case VECTOR_FIQ: return "FIQ";
    case VECTOR_RESET: return "reset vector";
    default: break;
    }
  switch (hsr_class(f))
    {
    case HSR_EC_UNKNOWN: return "undefined instruction";
    case HSR_EC_SVC: return "supervisor call";
    case HSR_EC_HVC: return "hypervisor call";
    case HSR_EC_PABT_LOWER:
    case HSR_EC_PABT_HYP: return "prefetch abort";
    case HSR_EC_DABT_LOWER:
    case HSR_EC_DABT_HYP: return "data abort";
    default: return "hyp trap";
    }
}

// Appends to a fixed buffer, cutting what does not fit. Its own few
// formats rather than the C library's string formatting, which would add
// a second copy of printf to the loader; out of line, as the report is
// made of dozens of calls.
struct Text
{
  char *buf;
  size_t size, len;

  __attribute__((noinline)) Text &add(char const *s)
  {
    for (; *s && len + 1 < size; ++s)
      buf[len++] = *s;
    if (size)
      buf[len] = '\0';
    return *this;
  }

  // "0x" and eight hex digits.
  __attribute__((noinline)) Text &hex(unsigned v)
  {
    char d[11] = "0x";
    for (int i = 0; i < 8; ++i)
      d[2 + i] = "0123456789abcdef"[(v >> (28 - 4 * i)) & 0xf];
    d[10] = '\0';
    return add(d);
  }

  // "NAME 0x........", behind a blank.
  __attribute__((noinline)) Text &reg(char const *name, unsigned v)
  {
    return add(" ").add(name).add(" ").hex(v);
  }
};

} // namespace

char const *cpu_mode_name(unsigned psr)
{
  switch (psr & PSR_MODE_MASK)
    {
    case PSR_MODE_USR: return "USR";
    case PSR_MODE_FIQ: return "FIQ";
    case PSR_MODE_IRQ: return "IRQ";
    case PSR_MODE_SVC: return "SVC";
    case PSR_MODE_MON: return "MON";
    case PSR_MODE_ABT: return "ABT";
    case PSR_MODE_HYP: return "HYP";
    case PSR_MODE_UND: return "UND";
    case PSR_MODE_SYS: return "SYS";
    default: return "?";
    }
}

char const *exception_kind(Exception_frame const &f)
{
  if (f.hyp)
    return hyp_kind(f);

  switch (f.vector)
    {
    case VECTOR_RESET: return "reset vector";
    case VECTOR_UNDEF: return "undefined instruction";
    case VECTOR_SVC: return "supervisor call";
    case VECTOR_PABT: return "prefetch abort";
    case VECTOR_DABT: return "data abort";
    case VECTOR_IRQ: return "IRQ";
    case VECTOR_FIQ: return "FIQ";
    default: return "unused vector";
    }
}

unsigned exception_address(Exception_frame const &f)
{
  unsigned insn = thumb(f) ? 2 : 4;

  // ELR_hyp is the instruction concerned itself, except behind a call.
  if (f.hyp)
    return hyp_call(f) ? f.pc - insn : f.pc;

  switch (f.vector)
    {
    case VECTOR_UNDEF:
    case VECTOR_SVC: return f.pc - insn;
    case VECTOR_PABT:
    case VECTOR_IRQ:
    case VECTOR_FIQ: return f.pc - 4;
    case VECTOR_DABT: return f.pc - 8;
    default: return f.pc;
    }
}

size_t format_exception_report(Exception_frame const &f, char *buf,
                               size_t size)
{
  static char const *const names[13] = {
    "r0 ", "r1 ", "r2 ", "r3 ", "r4 ", "r5 ", "r6 ", "r7 ", "r8 ", "r9 ",
    "r10", "r11", "r12",
  };
  Text t = { buf, size, 0 };

  t.add("\nCPU exception: ").add(exception_kind(f)).add(" at ")
   .hex(exception_address(f)).add("\n");
  t.add("  Mode ").add(cpu_mode_name(f.spsr)).add(" (CPSR ").hex(f.spsr)
   .add("), taken to ").add(cpu_mode_name(f.cpsr))
   .add(", return address ").hex(f.pc).add("\n");

  if (f.hyp)
    {
      if (!interrupt(f))
        t.add(" ").reg("HSR", f.hsr).reg("HDFAR", f.hdfar)
         .reg("HIFAR", f.hifar).add("\n");
    }
  else if (f.vector == VECTOR_DABT)
    t.add(" ").reg("DFSR", f.dfsr).reg("DFAR", f.dfar).add("\n");
  else if (f.vector == VECTOR_PABT)
    t.add(" ").reg("IFSR", f.ifsr).reg("IFAR", f.ifar).add("\n");

  for (unsigned i = 0; i < 13; ++i)
    {
      t.add(i % 4 ? "" : " ").reg(names[i], f.r[i]);
      if (i % 4 == 3)
        t.add("\n");
    }
  t.reg("sp ", f.sp).reg("lr ", f.lr).add("\n");
  return t.len;
}

size_t format_early_exception_line(Exception_frame const &f, char *buf,
                                   size_t size)
{
  Text t = { buf, size, 0 };
  t.add("\nCPU exception before the console: ").add(exception_kind(f))
   .add(" at ").hex(exception_address(f)).add("\n");
  return t.len;
}

namespace {
// Set before the zero-initialised data is cleared: in the initialised data.
bool on_console __attribute__((section(".data")));
}

void exception_reports_on_console()
{
  on_console = true;
}

extern "C" void exception_entry(Exception_frame const *f)
{
  static bool reporting;

  if (!on_console)
    early_exception_report(*f);

  if (reporting || !uart())
    {
      reporting = true;
      // Before a platform is chosen nothing could reset the board: choose
      // it now (that prints nothing).
      if (!Platform_base::platform)
        Platform_base::iterate_platforms();
      reboot_arch();
    }
  reporting = true;

  // Whatever was printed before the exception goes out first.
  fflush(stdout);
  char text[640];
  size_t len = format_exception_report(*f, text, sizeof(text));
  console_write(1, text, len);
  reboot_prompt();
}

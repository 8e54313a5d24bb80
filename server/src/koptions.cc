// The kernel's command line turned into the kernel options page.

#include "koptions.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

using namespace Qz_kernel_options;

Uart kuart;
unsigned kuart_flags;

namespace Kcmdline {

Boolean_opt const boolean_opts[] =
{
  { " -wait",           F_wait },
  { " -serial_esc",     F_serial_esc },
  { " -noserial",       F_noserial },
  { " -noscreen",       F_noscreen },
  { " -esc",            F_esc },
  { " -nokdg",          F_nokdg },
  { " -nohlt",          F_nohlt },
  { " -apic",           F_apic },
  { " -loadcnt",        F_loadcnt },
  { " -watchdog",       F_watchdog },
  { " -irq0",           F_irq0 },
  { " -nosfn",          F_nosfn },
  { " -kdg_never_stop", F_kdg_never_stop },
};
unsigned const num_boolean_opts
  = sizeof(boolean_opts) / sizeof(boolean_opts[0]);

Unsigned_opt const unsigned_opts[] =
{
  { " -kmemsize",     F_kmemsize,     offsetof(Options, kmemsize) },
  { " -tbuf_entries", F_tbuf_entries, offsetof(Options, tbuf_entries) },
  { " -out_buf",      F_out_buf,      offsetof(Options, out_buf) },
};
unsigned const num_unsigned_opts
  = sizeof(unsigned_opts) / sizeof(unsigned_opts[0]);

char const Kdg_cmd_opt[] = " -kdg_cmd";
unsigned const Kdg_cmd_flag = F_kdg_cmd;

} // namespace Kcmdline

using namespace Kcmdline;

namespace {

bool is_value_separator(char c) { return c == ' ' || c == '='; }

void parse_unsigned_opt(char const *cmdline, Unsigned_opt const &o,
                        Options *lko)
{
  char const *p = strstr(cmdline, o.s);
  if (!p)
    return;
  p += strlen(o.s);
  if (!is_value_separator(*p))
    return;

  lko->flags |= o.flag;
  qz_uint32_t v = strtol(p + 1, 0, 0);
  // The page is packed: the field may be unaligned.
  memcpy(reinterpret_cast<char *>(lko) + o.offset, &v, sizeof(v));
}

void parse_kdg_cmd(char const *cmdline, Options *lko)
{
  char const *p = strstr(cmdline, Kdg_cmd_opt);
  if (!p)
    return;
  p += sizeof(Kdg_cmd_opt) - 1;
  if (!is_value_separator(*p))
    return;

  lko->flags |= Kdg_cmd_flag;
  ++p;
  unsigned i = 0;
  while (i < sizeof(lko->kdg_cmd) - 1 && p[i] && p[i] != ' ')
    {
      lko->kdg_cmd[i] = p[i];
      ++i;
    }
  lko->kdg_cmd[i] = 0;
}

} // namespace

void kcmdline_parse(char const *cmdline, Options *lko)
{
  for (Boolean_opt const &o : boolean_opts)
    if (strstr(cmdline, o.s))
      lko->flags |= o.flag;

  for (Unsigned_opt const &o : unsigned_opts)
    parse_unsigned_opt(cmdline, o, lko);

  parse_kdg_cmd(cmdline, lko);

  if (strstr(cmdline, "-comport") || strstr(cmdline, "-comspeed")
      || strstr(cmdline, "-comirq"))
    puts("WARNING: Command line options -comport, -comspeed and -comirq\n"
         "         have been moved to kelvarine and are shared between\n"
         "         Morvek and kelvarine now. Please remove them from\n"
         "         your Morvek command line, they do not have an effect\n"
         "         there.");
}

// The loader's own option parsing.

#include "cmdline_opts.h"

#include <ctype.h>
#include <stdlib.h>
#include <string.h>

#include "loader_options.h"

char const *check_arg_str(char const *cmdline, char const *arg)
{
  char const *s = cmdline;
  while ((s = strstr(s, arg)))
    {
      if (s == cmdline || isspace((unsigned char)s[-1]))
        return s;
      ++s;
    }
  return 0;
}

char const *check_arg(char const *cmdline, char const *arg)
{
  return cmdline ? check_arg_str(cmdline, arg) : 0;
}

int parse_memvalue(char const *s, unsigned long *val, char **ep)
{
  *val = strtoul(s, ep, 0);
  if (*val == 0xffffffffUL)
    return 1;

  unsigned shifts;
  switch (**ep)
    {
    case 'G': shifts = 3; break;
    case 'M': shifts = 2; break;
    case 'K': case 'k': shifts = 1; break;
    default: return 0;
    }
  while (shifts--)
    *val <<= 10;
  ++*ep;
  return 0;
}

int parse_mem_layout(char const *s, unsigned long *sz, unsigned long *offset)
{
  char *ep;
  if (parse_memvalue(s, sz, &ep) || *sz == 0 || *ep != '@')
    return 1;
  return parse_memvalue(ep + 1, offset, &ep);
}

unsigned long long get_memory_max_size(char const *cmdline)
{
  char const *s = check_arg(cmdline, Loader_opt::Maxmem);
  if (!s)
    return ~0ULL;
  // A count of MiB: shifted in 64 bits, so that 4096 and more keep a board
  // with 4 or 8 GiB whole instead of wrapping.
  unsigned long long mb = strtoul(s + Loader_opt::len(Loader_opt::Maxmem), 0, 10);
  return mb << 20;
}

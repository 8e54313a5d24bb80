// The loader's command line into its options value.

#include "loader_cmdline.h"

#include <ctype.h>
#include <stdlib.h>
#include <string.h>

#include "cmdline_opts.h"
#include "loader_options.h"

namespace {

Loader_option_name const *name_of(char const *w)
{
  for (Loader_option_name const &n : loader_option_names)
    if (!strncmp(w, n.text, n.len))
      return &n;
  return 0;
}

// The option's value, from the first word that names it. The value starts
// right behind the name; "-modaddr" has one separator character first,
// none at the end of the line (nothing behind the text may be read).
void take_value(Loader_options *o, Loader_option_name const &n, char const *w)
{
  char const *v = w + n.len;
  switch (n.kind)
    {
    case Loader_options::Noserial: o->noserial = true; break;
    case Loader_options::Wait: o->wait = true; break;
    case Loader_options::Verify: o->verify = true; break;
    case Loader_options::Maxmem: o->max_mem = get_memory_max_size(w); break;
    case Loader_options::Modaddr:
      o->modaddr_given = true;
      o->modaddr = strtoul(*v ? v + 1 : v, 0, 0);
      break;
    case Loader_options::Presetmem:
      o->presetmem = true;
      o->presetmem_value = strtoul(v, 0, 0) & 0xff;
      break;
    case Loader_options::Serialboot:
      {
        unsigned len = 0;
        while (w[len] && !isspace((unsigned char)w[len]))
          ++len;
        long s = serialboot_seconds(w, len);
        o->serialboot = s >= 0;
        o->serialboot_seconds = s > 0 ? s : 0;
        if (s < 0)
          o->serialboot_bad = { w, len, Loader_options::Serialboot };
      }
      break;
    default:
      break;
    }
}

void add_mem(Loader_options *o, char const *v)
{
  unsigned long sz, offset;
  if (parse_mem_layout(v, &sz, &offset))
    return;
  if (o->mem_count < Loader_options::Max_mem)
    o->mem[o->mem_count] = { sz, offset };
  ++o->mem_count;
}

} // namespace

long serialboot_seconds(char const *w, unsigned len)
{
  unsigned n = Loader_opt::len(Loader_opt::Serialboot);
  if (len == n)
    return 0;
  if (w[n] != '=' || len == n + 1)
    return -1;
  long s = 0;
  for (unsigned i = n + 1; i < len; ++i)
    {
      if (w[i] < '0' || w[i] > '9')
        return -1;
      s = s * 10 + (w[i] - '0');
      if (s > long(Loader_opt::Serialboot_max_seconds))
        return -1;
    }
  return s ? s : -1;
}

void parse_loader_options(char const *cmdline, Loader_options *o)
{
  // The arrays count only up to their counts: no need to clear them.
  o->noserial = o->wait = o->verify = false;
  o->max_mem = ~0ULL;
  o->modaddr_given = o->presetmem = false;
  o->modaddr = 0;
  o->presetmem_value = 0;
  o->serialboot = false;
  o->serialboot_seconds = 0;
  o->serialboot_bad = { 0, 0, Loader_options::Unmatched };
  o->mem_count = o->word_count = 0;
  Loader_options::Kind prev = Loader_options::Unmatched;
  unsigned prev_len = 0;
  unsigned taken = 0;   // the kinds whose first word was read
  for (char const *s = cmdline; *s;)
    {
      if (isspace((unsigned char)*s))
        {
          ++s;
          continue;
        }
      char const *w = s;
      while (*s && !isspace((unsigned char)*s))
        ++s;

      Loader_option_name const *n = name_of(w);
      Loader_options::Kind k = n ? n->kind : Loader_options::Unmatched;
      if (!n && prev == Loader_options::Modaddr
          && prev_len == Loader_opt::len(Loader_opt::Modaddr))
        k = Loader_options::Modaddr_value;
      if (k == Loader_options::Mem)
        add_mem(o, w + n->len);
      else if (n && !(taken & 1u << k))
        take_value(o, *n, w);
      taken |= 1u << k;

      if (o->word_count < Loader_options::Max_words)
        o->words[o->word_count] = { w, unsigned(s - w), k };
      ++o->word_count;
      prev = k;
      prev_len = s - w;
    }
}

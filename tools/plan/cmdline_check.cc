// Word by word through the command lines. The values go through the
// loader's own conversions (cmdline_opts.cc, built 32-bit as on the target),
// so that what is accepted here is what the loader reads at boot.

#include "cmdline_check.h"

#include <ctype.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <iterator>
#include <optional>

#include "align.h"
#include "cmdline_opts.h"
#include "koptions.h"
#include "loader_cmdline.h"
#include "loader_options.h"
#include "utest_feature.h"

namespace {

std::vector<std::string> words(char const *s)
{
  std::vector<std::string> w;
  while (*s)
    {
      while (*s && isspace((unsigned char)*s))
        ++s;
      char const *b = s;
      while (*s && !isspace((unsigned char)*s))
        ++s;
      if (s != b)
        w.emplace_back(b, s);
    }
  return w;
}

bool starts_with(std::string const &w, char const *p)
{ return w.compare(0, strlen(p), p) == 0; }

// The whole text a C-notation number, as strtoul reads it.
bool whole_number(char const *s, unsigned long *v, int base)
{
  if (!*s || isspace((unsigned char)*s) || *s == '-' || *s == '+')
    return false;
  char *ep;
  *v = strtoul(s, &ep, base);
  return !*ep;
}

struct Checker
{
  std::vector<Finding> found;

  void error(std::string const &word, std::string const &what)
  { found.push_back({ true, "\"" + word + "\": " + what }); }

  void mem(std::string const &w)
  {
    char const *v = w.c_str() + 5;
    unsigned long size, offset;
    char *ep;
    if (parse_mem_layout(v, &size, &offset)
        || (parse_memvalue(v, &size, &ep), parse_memvalue(ep + 1, &offset, &ep))
        || *ep || *v == '-' || ep[-1] == '@')
      return error(w, "not SIZE@OFFSET (C numbers, optional K, M or G, "
                      "a size above 0)");
    if ((unsigned long long)offset + size > 0x100000000ULL)
      error(w, "the RAM reaches beyond 4 GiB");
  }

  void maxmem(std::string const &w)
  {
    char const *v = w.c_str() + 8;
    // The loader reads the digits and stops at a letter: "256M" is 256.
    char *ep;
    strtoul(v, &ep, 10);
    bool digits = isdigit((unsigned char)*v) && (!*ep || !strcmp(ep, "M"));
    if (!digits)
      return error(w, "not a number of MiB");
    if (get_memory_max_size(w.c_str()) == 0)
      error(w, "a cap of 0 MiB leaves no RAM");
  }

  // "-modaddr=ADDR" or "-modaddr ADDR"; returns whether the next word was
  // its value.
  bool modaddr(std::string const &w, std::string const *next)
  {
    std::string value, shown = w;
    bool took_next = false;
    if (w == Loader_opt::Modaddr)
      {
        if (!next)
          {
            error(w, "no address follows");
            return false;
          }
        value = *next;
        shown = w + " " + *next;
        took_next = true;
      }
    else if (w[8] == '=')
      value = w.substr(9);
    else
      {
        error(w, "not an option of the loader (\"-modaddr=ADDR\" or "
                 "\"-modaddr ADDR\")");
        return false;
      }
    unsigned long a;
    if (!whole_number(value.c_str(), &a, 0))
      error(shown, "the address is not a number");
    else if (a > round_down(~0UL, Page_shift))
      error(shown, "the address lies in the last page of the 32-bit space");
    return took_next;
  }

  void presetmem(std::string const &w)
  {
    unsigned long v;
    if (!whole_number(w.c_str() + 11, &v, 0))
      error(w, "not a number");
    else if (v > 0xff)
      error(w, "not a byte value (0 to 0xff)");
  }
};

char const *const loader_opts[] = {
  Loader_opt::Noserial, Loader_opt::Wait, Loader_opt::Mem, Loader_opt::Maxmem,
  Loader_opt::Modaddr, Loader_opt::Presetmem, Loader_opt::Verify,
};

std::string option_name(char const *opt)
{
  std::string n = opt;
  if (n.back() == '=')
    n.pop_back();
  return n;
}

// Edits (insert, delete, replace a character) that turn a into b.
std::size_t distance(std::string const &a, std::string const &b)
{
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j)
    row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i)
    {
      std::size_t diag = row[0];
      row[0] = i;
      for (std::size_t j = 1; j <= b.size(); ++j)
        {
          std::size_t up = row[j];
          row[j] = std::min({ row[j] + 1, row[j - 1] + 1,
                              diag + (a[i - 1] != b[j - 1]) });
          diag = up;
        }
    }
  return row[b.size()];
}

// The option a mistyped word most likely means, of `opts` (each with its
// "=" where it takes a value that way): its name (the word up to "=")
// within two edits of an option's, or the word beginning with an option's
// name that lacks its "=".
std::string nearest_option(std::string const &word,
                           std::vector<std::string> const &opts)
{
  std::string name = word.substr(0, word.find('='));
  std::string best;
  std::size_t best_d = 3;
  for (std::string const &opt : opts)
    {
      std::string o = option_name(opt.c_str());
      std::size_t d = distance(name, o);
      if (d < best_d || (best.empty() && starts_with(word, o.c_str())))
        {
          best = opt;
          best_d = std::min(d, best_d);
        }
    }
  return best;
}

std::string did_you_mean(std::string const &word,
                         std::vector<std::string> const &opts)
{
  std::string opt = nearest_option(word, opts);
  return opt.empty() ? "" : "; did you mean \"" + opt + "\"?";
}

// The kernel's options as written on its command line.
std::vector<std::string> kernel_option_names()
{
  using namespace Kcmdline;
  std::vector<std::string> n = { Utest_opts_option, Kdg_cmd_opt + 1 };
  for (unsigned k = 0; k < num_boolean_opts; ++k)
    n.push_back(boolean_opts[k].s + 1);
  for (unsigned k = 0; k < num_unsigned_opts; ++k)
    n.push_back(unsigned_opts[k].s + 1);
  return n;
}

std::string unknown_option(std::string const &word)
{
  std::string t = "not an option of the loader"
    + did_you_mean(word, { std::begin(loader_opts), std::end(loader_opts) });
  return t + " (-noserial, -wait, -mem=SIZE@OFFSET, -maxmem=MB, "
             "-modaddr ADDR, -presetmem=BYTE, -verify)";
}

} // namespace

std::vector<Finding> check_loader_cmdline(char const *cmdline)
{
  static Loader_options o;   // large for the stack
  parse_loader_options(cmdline, &o);
  Checker c;
  if (o.word_count > Loader_options::Max_words)
    {
      c.found.push_back({ true, std::to_string(o.word_count)
                                + " words: the check reads at most "
                                + std::to_string(Loader_options::Max_words) });
      return c.found;
    }
  for (unsigned i = 0; i < o.word_count; ++i)
    {
      Loader_options::Word const &w = o.words[i];
      std::string s(w.text, w.len);
      bool flag = w.kind == Loader_options::Noserial
                  || w.kind == Loader_options::Wait
                  || w.kind == Loader_options::Verify;
      // The loader would take it for an option it is not: the rest of the
      // line cannot be read as meant.
      if (w.kind == Loader_options::Unmatched
          || (flag && !std::count(std::begin(loader_opts),
                                  std::end(loader_opts), s)))
        {
          c.error(s, unknown_option(s));
          break;
        }
      std::string const *next = nullptr;
      std::string after;
      if (i + 1 < o.word_count)
        {
          after.assign(o.words[i + 1].text, o.words[i + 1].len);
          next = &after;
        }
      switch (w.kind)
        {
        case Loader_options::Mem: c.mem(s); break;
        case Loader_options::Maxmem: c.maxmem(s); break;
        case Loader_options::Modaddr: i += c.modaddr(s, next); break;
        case Loader_options::Presetmem: c.presetmem(s); break;
        default: break;
        }
    }
  return c.found;
}

std::vector<Finding> check_kernel_cmdline(char const *cmdline)
{
  using namespace Kcmdline;
  std::vector<Finding> found;
  auto warn = [&](std::string const &t) { found.push_back({ false, t }); };
  std::vector<std::string> w = words(cmdline);
  // The first word is the kernel's name.
  for (std::size_t i = 1; i < w.size(); ++i)
    {
      std::string const &s = w[i];
      bool known = starts_with(s, Utest_opts_option);
      for (unsigned k = 0; k < num_boolean_opts && !known; ++k)
        known = s == boolean_opts[k].s + 1;

      // A value after "=" or as the next word; none if s is not opt.
      auto valued = [&](char const *opt) -> std::optional<std::string> {
        std::string name = opt + 1;
        if (s == name)
          return i + 1 < w.size() ? w[++i] : std::string();
        if (starts_with(s, (name + "=").c_str()))
          return s.substr(name.size() + 1);
        return std::nullopt;
      };
      for (unsigned k = 0; k < num_unsigned_opts && !known; ++k)
        if (std::optional<std::string> v = valued(unsigned_opts[k].s))
          {
            known = true;
            unsigned long n;
            if (!whole_number(v->c_str(), &n, 0))
              warn("\"" + s + "\": the value \"" + *v + "\" is not a number");
          }
      known = known || valued(Kdg_cmd_opt);
      if (!known && starts_with(s, "-"))
        warn("\"" + s + "\": not a kernel option the loader knows"
             + did_you_mean(s, kernel_option_names()));
    }
  return found;
}

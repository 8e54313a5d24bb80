// Word by word through the command lines. The values go through the
// loader's own conversions (cmdline_opts.cc, built 32-bit as on the target),
// so that what is accepted here is what the loader reads at boot.

#include "cmdline_check.h"

#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <iterator>
#include <optional>

#include "cmdline_opts.h"
#include "koptions.h"
#include "loader_cmdline.h"
#include "loader_options.h"
#include "utest_feature.h"

namespace {

// A word of a command line and where it begins.
struct Word
{
  std::string text;
  std::size_t at;
};

std::vector<Word> words(char const *line)
{
  std::vector<Word> w;
  for (char const *s = line; *s;)
    {
      while (*s && isspace((unsigned char)*s))
        ++s;
      char const *b = s;
      while (*s && !isspace((unsigned char)*s))
        ++s;
      if (s != b)
        w.push_back({ std::string(b, s), std::size_t(b - line) });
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
    else if (modaddr_refused(a))
      error(shown, "the address lies in the last page of the 32-bit space");
    return took_next;
  }

  void serialboot(std::string const &w)
  {
    if (serialboot_seconds(w.c_str(), w.size()) < 0)
      error(w, "not \"-serialboot\" or \"-serialboot=SECONDS\" with 1 to "
               + std::to_string(Loader_opt::Serialboot_max_seconds)
               + " seconds");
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

std::string option_name(char const *opt)
{
  std::string n = opt;
  if (n.back() == '=')
    n.pop_back();
  return n;
}

// An option as its usage spells it: the name with what its kind of word
// carries.
std::string usage(Loader_option_name const &o)
{
  switch (o.kind)
    {
    case Loader_options::Mem: return std::string(o.text) + "SIZE@OFFSET";
    case Loader_options::Maxmem: return std::string(o.text) + "MB";
    case Loader_options::Modaddr: return std::string(o.text) + " ADDR";
    case Loader_options::Presetmem: return std::string(o.text) + "BYTE";
    case Loader_options::Serialboot: return std::string(o.text) + "[=SECONDS]";
    default: return o.text;
    }
}

// The options whose words carry a value, each checked by the Checker.
bool takes_value(Loader_options::Kind k)
{
  return k == Loader_options::Mem || k == Loader_options::Maxmem
         || k == Loader_options::Modaddr || k == Loader_options::Modaddr_value
         || k == Loader_options::Presetmem || k == Loader_options::Serialboot;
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

// The option a mistyped word most likely means: its name (the word up to
// "=") within two edits of an option's, or the word beginning with an
// option's name that lacks its "=". text(o) is an option's text.
template<typename Options, typename Text>
char const *nearest(std::string const &word, Options const &opts, Text text)
{
  std::string name = word.substr(0, word.find('='));
  char const *best = nullptr;
  std::size_t best_d = 3;
  for (auto const &opt : opts)
    {
      std::string o = option_name(text(opt));
      std::size_t d = distance(name, o);
      if (d < best_d || (!best && starts_with(word, o.c_str())))
        {
          best = text(opt);
          best_d = std::min(d, best_d);
        }
    }
  return best;
}

std::string unknown_option(std::string const &word)
{
  std::string t = "not an option of the loader";
  if (char const *opt = nearest(word, loader_option_names,
                                [](Loader_option_name const &o) {
                                  return o.text;
                                }))
    t += std::string("; did you mean \"") + opt + "\"?";
  std::string all;
  for (Loader_option_name const &o : loader_option_names)
    all += (all.empty() ? "" : ", ") + usage(o);
  return t + " (" + all + ")";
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
      // The loader would take it for an option it is not (an option
      // without a value is its name alone): the rest of the line cannot be
      // read as meant.
      if (w.kind == Loader_options::Unmatched
          || (!takes_value(w.kind)
              && std::none_of(std::begin(loader_option_names),
                              std::end(loader_option_names),
                              [&](Loader_option_name const &o) {
                                return s == o.text;
                              })))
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
        case Loader_options::Serialboot: c.serialboot(s); break;
        default: break;
        }
    }
  return c.found;
}

namespace {

// The word of cmdline that holds the byte at p.
std::string word_at(char const *cmdline, char const *p)
{
  char const *b = p, *e = p;
  while (b > cmdline && !isspace((unsigned char)b[-1]))
    --b;
  while (*e && !isspace((unsigned char)*e))
    ++e;
  return std::string(b, e);
}

// The loader reads a valued option at its text's first occurrence only,
// whatever follows it there: a later word that names the option is not
// read. Returns the warning naming both words, if there is such a word.
std::optional<std::string> hidden_value(char const *cmdline, char const *opt)
{
  char const *first = strstr(cmdline, opt);
  if (!first)
    return std::nullopt;
  std::string name = opt + 1;
  for (char const *p = first + 1; (p = strstr(p, opt)); ++p)
    {
      std::string later = word_at(cmdline, p + 1);
      if (later == name || starts_with(later, (name + "=").c_str()))
        return "\"" + word_at(cmdline, first + 1) + "\" hides \"" + later
               + "\" from the loader, which reads \"" + name
               + "\" at its first occurrence only";
    }
  return std::nullopt;
}

// The kernel options the loader knows: each text (with its leading blank)
// and the flag it sets in the options page.
struct Kernel_option
{
  char const *s;
  unsigned flag;
  bool valued;
};

std::vector<Kernel_option> kernel_options()
{
  using namespace Kcmdline;
  std::vector<Kernel_option> all;
  for (unsigned k = 0; k < num_boolean_opts; ++k)
    all.push_back({ boolean_opts[k].s, boolean_opts[k].flag, false });
  for (unsigned k = 0; k < num_unsigned_opts; ++k)
    all.push_back({ unsigned_opts[k].s, unsigned_opts[k].flag, true });
  all.push_back({ Kdg_cmd_opt, Kdg_cmd_flag, true });
  return all;
}

// What a mistyped kernel word may have meant: the options of the options
// page and the unit tests' option, which the loader reads apart, each as
// the line spells it.
std::vector<char const *> kernel_option_texts(
    std::vector<Kernel_option> const &opts)
{
  std::vector<char const *> t = { Utest_opts_option };
  for (Kernel_option const &o : opts)
    t.push_back(o.s + 1);
  return t;
}

// The flags that the loader's own parse sets for text, its output (the
// warning of outdated options) discarded.
unsigned flags_set(std::string const &text)
{
  static FILE *nowhere = fopen("/dev/null", "w");
  Qz_kernel_options::Options page = {};
  fflush(stdout);
  FILE *out = stdout;
  if (nowhere)
    stdout = nowhere;
  kcmdline_parse(text.c_str(), &page);
  fflush(stdout);
  stdout = out;
  return page.flags;
}

// The option a word spells: its name, or its name and "=" and a value.
bool spells(std::string const &word, Kernel_option const &o)
{
  std::string name = o.s + 1;
  return word == name
         || (o.valued && starts_with(word, (name + "=").c_str()));
}

} // namespace

std::vector<Finding> check_kernel_cmdline(char const *cmdline)
{
  std::vector<Finding> found;
  auto warn = [&](std::string const &t) { found.push_back({ false, t }); };
  std::vector<Kernel_option> const opts = kernel_options();
  std::vector<char const *> const texts = kernel_option_texts(opts);
  for (Kernel_option const &o : opts)
    if (o.valued)
      if (auto h = hidden_value(cmdline, o.s))
        warn(*h);

  std::vector<Word> w = words(cmdline);
  // The first word is the kernel's name.
  for (std::size_t i = 1; i < w.size(); ++i)
    {
      std::string const &s = w[i].text;
      // The word as the loader meets it in the line: with the character
      // before it and the one behind it, if any.
      char const *b = cmdline + w[i].at - 1, *e = cmdline + w[i].at + s.size();
      unsigned flags = flags_set(std::string(b, e + (*e != 0)));
      if (!flags)
        {
          if (starts_with(s, Utest_opts_option) || !starts_with(s, "-"))
            continue;
          std::string t = "\"" + s + "\": not a kernel option the loader knows";
          if (char const *o = nearest(s, texts,
                                      [](char const *t) { return t; }))
            t += std::string("; did you mean \"") + o + "\"?";
          warn(t);
          continue;
        }
      for (Kernel_option const &o : opts)
        if ((flags & o.flag) && !spells(s, o))
          warn("\"" + s + "\": the loader reads it as \"" + (o.s + 1) + "\"");
      // A value behind a blank is the next word.
      for (Kernel_option const &o : opts)
        {
          if (!(flags & o.flag) || !o.valued || !spells(s, o))
            continue;
          std::string name = o.s + 1;
          std::string v = s == name ? (i + 1 < w.size() ? w[++i].text : "")
                                    : s.substr(name.size() + 1);
          unsigned long n;
          if (o.flag != Kcmdline::Kdg_cmd_flag
              && !whole_number(v.c_str(), &n, 0))
            warn("\"" + s + "\": the value \"" + v + "\" is not a number");
        }
    }
  return found;
}

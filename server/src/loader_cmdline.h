#pragma once
// The loader's own command line read once, at the start of start-up, into
// one value: what every option asks for, and every word with the option it
// was matched to. The matching is the loader's loose one: a word counts as
// an option when it begins with the option's name, whatever follows; of
// each option the first such word counts, of "-mem=" every one. Words that
// begin with no option name are kept as unmatched, for the image tool's
// check of the line.

#include "align.h"
#include "loader_options.h"

struct Loader_options
{
  enum Kind : unsigned char
  {
    Unmatched, Noserial, Wait, Verify, Mem, Maxmem, Modaddr, Presetmem,
    Serialboot,
    Modaddr_value,   // the word behind a bare "-modaddr"
  };

  struct Word
  {
    char const *text;
    unsigned len;
    Kind kind;
  };

  struct Mem_entry
  {
    unsigned long size, offset;
  };

  enum : unsigned { Max_mem = 128, Max_words = 64 };

  bool noserial, wait, verify;
  unsigned long long max_mem;   // "-maxmem=" in bytes, or all ones: no cap
  bool modaddr_given;
  unsigned long modaddr;        // as converted, checked where used
  bool presetmem;
  unsigned char presetmem_value;
  // "-serialboot": seconds 0 wait without a limit. A value other than
  // 1 to Serialboot_max_seconds leaves serialboot_bad naming the word.
  bool serialboot;
  unsigned serialboot_seconds;
  Word serialboot_bad;

  // The "-mem=" entries that parse, in the order of the line; more than
  // Max_mem of them are refused where the RAM map is taken from them.
  Mem_entry mem[Max_mem];
  unsigned mem_count;

  // The words in the order of the line; word_count counts them all, the
  // first Max_words are kept.
  Word words[Max_words];
  unsigned word_count;
};

// A "-modaddr" the loader refuses: above the last page (all ones is also
// the conversion's overflow value) its round-up to a page would wrap to 0.
inline bool modaddr_refused(unsigned long a)
{ return a > round_down(~0UL, Page_shift); }

// The loader's options: each name (loader_options.h) with the kind of word
// it makes. The parse, the image tool's check of the line and its
// suggestions read this one table; an option is added here.
struct Loader_option_name
{
  char const *text;
  unsigned long len;
  Loader_options::Kind kind;
};

#define LOADER_OPT(n, k) \
  { Loader_opt::n, Loader_opt::len(Loader_opt::n), Loader_options::k }
inline constexpr Loader_option_name loader_option_names[] = {
  LOADER_OPT(Noserial, Noserial), LOADER_OPT(Wait, Wait),
  LOADER_OPT(Verify, Verify), LOADER_OPT(Mem, Mem),
  LOADER_OPT(Maxmem, Maxmem), LOADER_OPT(Modaddr, Modaddr),
  LOADER_OPT(Presetmem, Presetmem), LOADER_OPT(Serialboot, Serialboot),
};
#undef LOADER_OPT

// Fills *o afresh from cmdline, a NUL-terminated text (not null).
void parse_loader_options(char const *cmdline, Loader_options *o);

// The seconds of a "-serialboot" word of len characters: 0 for the bare
// option, -1 for anything but "=" and a whole decimal number from 1 to
// Serialboot_max_seconds.
long serialboot_seconds(char const *word, unsigned len);

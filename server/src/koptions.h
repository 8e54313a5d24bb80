#pragma once
// The kernel's command line turned into the kernel options page, and the
// console description the platform hands to the kernel.

#include "koptions-def.h"

// The console UART as the kernel is to use it (filled by the platform).
extern Qz_kernel_options::Uart kuart;
// Flags merged into the options page (platform and "-noserial").
extern unsigned kuart_flags;

void kcmdline_parse(char const *cmdline, Qz_kernel_options::Options *lko);

// The words kcmdline_parse looks for in the kernel's command line and what
// each sets in the options page. Every text begins with a blank: the command
// line starts with the kernel's own name, the options follow after blanks.
namespace Kcmdline {

// A flag set by the word alone.
struct Boolean_opt
{
  char const *s;
  unsigned flag;
};

// A flag set, and the 32-bit field at offset (into the options page)
// written, by the word with a number after a blank or a "=".
struct Unsigned_opt
{
  char const *s;
  unsigned flag;
  unsigned offset;
};

extern Boolean_opt const boolean_opts[];
extern unsigned const num_boolean_opts;
extern Unsigned_opt const unsigned_opts[];
extern unsigned const num_unsigned_opts;
// Sets Kdg_cmd_flag and copies the word behind it into kdg_cmd.
extern char const Kdg_cmd_opt[];
extern unsigned const Kdg_cmd_flag;

} // namespace Kcmdline

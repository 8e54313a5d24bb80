// "-utest_opts=": the kernel command line's test options copied into the
// KIP's feature placeholders.

#include "utest_feature.h"

#include <ctype.h>
#include <stdio.h>
#include <string.h>

#include "cmdline_opts.h"

namespace {
char const Placeholder[] = "utest_opts=";
}

void search_and_setup_utest_feature(char const *cmdline, qz_kernel_info_t *info)
{
  char const *opt = check_arg(cmdline, Utest_opts_option);
  if (!opt)
    return;

  char const *value = opt + sizeof(Utest_opts_option) - 1;
  size_t opts_len = 0;
  while (value[opts_len] && !isspace((unsigned char)value[opts_len]))
    ++opts_len;

  char *s = const_cast<char *>(qz_kip_version_string(info));
  s += strlen(s) + 1;   // the kernel's version text
  for (; *s; s += strlen(s) + 1)
    {
      if (strncmp(s, Placeholder, sizeof(Placeholder) - 1) != 0)
        continue;

      size_t room = strlen(s) - (sizeof(Placeholder) - 1);
      size_t n = opts_len;
      if (room < opts_len)
        {
          printf("Warning: %s argument too long for feature placeholder. "
                 "Truncated to fit.\n", Utest_opts_option);
          n = room;
        }
      // Bounded copy without a terminating NUL: the placeholder keeps its
      // length and the rest of its characters.
      strncpy(s + sizeof(Placeholder) - 1, value, n);
    }
}

// kelvarine-plan: the loader's own code run on the host, 32-bit as on the
// target, for the image tool.
//
//   kelvarine-plan --check-cmdline LOADER_CMDLINE KERNEL_CMDLINE
//
// prints one line per finding ("error: ..." or "warning: ...") and exits 1
// if any is an error.

#include <stdio.h>
#include <string.h>

#include "cmdline_check.h"

namespace {

int usage()
{
  fprintf(stderr, "usage: kelvarine-plan --check-cmdline LOADER_CMDLINE "
                  "KERNEL_CMDLINE\n");
  return 2;
}

bool report(std::vector<Finding> const &found, char const *where)
{
  bool error = false;
  for (Finding const &f : found)
    {
      printf("%s: %s: %s\n", f.error ? "error" : "warning", where,
             f.text.c_str());
      error = error || f.error;
    }
  return error;
}

} // namespace

int main(int argc, char **argv)
{
  if (argc != 4 || strcmp(argv[1], "--check-cmdline"))
    return usage();
  bool e = report(check_loader_cmdline(argv[2]), "--cmdline");
  e = report(check_kernel_cmdline(argv[3]), "the kernel's command line") || e;
  return e ? 1 : 0;
}

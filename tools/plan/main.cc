// kelvarine-plan: the loader's own code run on the host, 32-bit as on the
// target, for the image tool.
//
//   kelvarine-plan --check-cmdline LOADER_CMDLINE KERNEL_CMDLINE
//
// prints one line per finding ("error: ..." or "warning: ...") and exits 1
// if any is an error.
//
//   kelvarine-plan --plan BOARD RAM_SIZE IMAGE INFO_OFFSET [CPU_BOOT_START CPU_BOOT_END]
//
// runs the loader's start-up on IMAGE for BOARD (see boards.h; RAM_SIZE 0
// for the board's own) and prints what the loader would print, then the
// memory map and the KIP's memory descriptors. Exit status 0 if the loader
// would enter the kernel, 1 where it would stop, 2 for bad arguments, 3 if
// the loader's code touches memory the host cannot hold.

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "boards.h"
#include "board_memory.h"
#include "cmdline_check.h"
#include "plan_platform.h"
#include "startup.h"

namespace {

int usage()
{
  fprintf(stderr, "usage: kelvarine-plan --check-cmdline LOADER_CMDLINE "
                  "KERNEL_CMDLINE\n"
                  "       kelvarine-plan --plan BOARD RAM_SIZE IMAGE "
                  "INFO_OFFSET [CPU_BOOT_START CPU_BOOT_END]\n");
  return 2;
}

bool number(char const *s, unsigned long *v)
{
  char *end = 0;
  *v = strtoul(s, &end, 0);
  return *s && !*end;
}

int plan(int argc, char **argv)
{
  Firmware_answers fw;
  unsigned long ram_size;
  Plan_image img;
  if ((argc != 6 && argc != 8) || !number(argv[3], &ram_size)
      || !number(argv[5], &img.info_offset))
    return usage();
  if (!board_answers(argv[2], ram_size, &fw))
    {
      fprintf(stderr, "kelvarine-plan: unknown board '%s'\n", argv[2]);
      return 2;
    }
  if (argc == 8 && (!number(argv[6], &img.cpu_boot_start)
                    || !number(argv[7], &img.cpu_boot_end)))
    return usage();
  img.file = argv[4];
  set_firmware_answers(fw);
  if (!reserve_board_window())
    {
      fprintf(stderr, "kelvarine-plan: no room in this process for the "
                      "board's memory\n");
      return 3;
    }
  catch_unmapped_board_memory();

  static Plan_platform board(img);
  Platform_base::platform = &board;
  board.load_image();
  startup(mod_info_mbi_cmdline(mod_header));
  return 1;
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
  if (argc > 1 && !strcmp(argv[1], "--plan"))
    return plan(argc, argv);
  if (argc != 4 || strcmp(argv[1], "--check-cmdline"))
    return usage();
  bool e = report(check_loader_cmdline(argv[2]), "--cmdline");
  e = report(check_kernel_cmdline(argv[3]), "the kernel's command line") || e;
  return e ? 1 : 0;
}

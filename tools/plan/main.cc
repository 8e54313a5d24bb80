// kelvarine-plan: the loader's own code run on the host, 32-bit as on the
// target, for the image tool.
//
//   kelvarine-plan --check-cmdline LOADER_CMDLINE KERNEL_CMDLINE
//
// prints one line per finding ("error: ..." or "warning: ...") and exits 1
// if any is an error.
//
//   kelvarine-plan --plan BOARD RAM_SIZE IMAGE INFO_OFFSET
//                  [--cpu-boot START END] [--loader END MODULE_DATA END_WORD]
//                  [--svg FILE] [--result FILE]
//
// runs the loader's start-up on IMAGE for BOARD (see boards.h; RAM_SIZE 0
// for the board's own) and prints what the loader would print, then the
// memory map and the KIP's memory descriptors. INFO_OFFSET is that of
// Image_info from the image's first byte; --loader gives the loader's _end,
// _module_data_start and the address of its end word (crt_end_bin_lsb),
// else those recorded in Image_info are taken. --svg also draws the final
// memory map into FILE; --result writes what the plan found as key=value
// lines into FILE (plan_result.h). Exit status 0 if the loader would enter the
// kernel, 1 where it would stop, 2 for bad arguments, 3 if the loader's
// code touches board memory that is neither RAM nor the image, 4 (with one
// line saying so) if the image is larger than the board's RAM can hold.
//
//   kelvarine-plan --check-board BOARD RAM_SIZE
//
// exits 0 if BOARD and RAM_SIZE can be planned, else prints why and exits 2.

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
                  "INFO_OFFSET [--cpu-boot START END]\n"
                  "                     [--loader END MODULE_DATA END_WORD] "
                  "[--svg FILE] [--result FILE]\n"
                  "       kelvarine-plan --check-board BOARD RAM_SIZE\n");
  return 2;
}

bool number(char const *s, unsigned long *v)
{
  char *end = 0;
  *v = strtoul(s, &end, 0);
  return *s && !*end;
}

// The named arguments behind the image's.
bool plan_options(int argc, char **argv, Plan_image *img)
{
  for (int i = 6; i < argc;)
    {
      char const *o = argv[i];
      if (!strcmp(o, "--cpu-boot") && i + 2 < argc
          && number(argv[i + 1], &img->cpu_boot_start)
          && number(argv[i + 2], &img->cpu_boot_end))
        i += 3;
      else if (!strcmp(o, "--loader") && i + 3 < argc
               && number(argv[i + 1], &img->loader_end)
               && number(argv[i + 2], &img->module_data_start)
               && number(argv[i + 3], &img->end_word))
        {
          img->layout_known = true;
          i += 4;
        }
      else if (!strcmp(o, "--svg") && i + 1 < argc)
        {
          img->svg = argv[i + 1];
          i += 2;
        }
      else if (!strcmp(o, "--result") && i + 1 < argc)
        {
          img->result = argv[i + 1];
          i += 2;
        }
      else
        return false;
    }
  return true;
}

int plan(int argc, char **argv)
{
  Firmware_answers fw;
  unsigned long ram_size;
  Plan_image img;
  if (argc < 6 || !number(argv[3], &ram_size)
      || !number(argv[5], &img.info_offset) || !plan_options(argc, argv, &img))
    return usage();
  std::string why;
  if (!board_answers(argv[2], ram_size, &fw, &why))
    {
      fprintf(stderr, "kelvarine-plan: %s\n", why.c_str());
      return 2;
    }
  img.file = argv[4];
  img.board = argv[2];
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
  board.init();
  board.load_image();
  startup(mod_info_mbi_cmdline(mod_header));
  return 1;
}

// The board's reason goes to stdout, for the image tool to show.
int check_board(int argc, char **argv)
{
  unsigned long ram_size;
  if (argc != 4 || !number(argv[3], &ram_size))
    return usage();
  Firmware_answers fw;
  std::string why;
  if (board_answers(argv[2], ram_size, &fw, &why))
    return 0;
  printf("%s\n", why.c_str());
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
  if (argc > 1 && !strcmp(argv[1], "--plan"))
    return plan(argc, argv);
  if (argc > 1 && !strcmp(argv[1], "--check-board"))
    return check_board(argc, argv);
  if (argc != 4 || strcmp(argv[1], "--check-cmdline"))
    return usage();
  bool e = report(check_loader_cmdline(argv[2]), "--cmdline");
  e = report(check_kernel_cmdline(argv[3]), "the kernel's command line") || e;
  return e ? 1 : 0;
}

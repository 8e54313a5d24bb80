// Stand-ins for the symbols the target's linker script provides: the
// loader's own extent with the CPU parking stretch inside it, and an empty
// platform table.

#include "boot_args.h"
#include "image_syms.h"

// The entry registers as a boot stage set them; tests set what they need.
Boot_args boot_args;

asm(
  "  .pushsection .bss.kelvarine_image, \"aw\", @nobits\n"
  "  .balign 4096\n"
  "  .globl kelvarine_sim_start, kelvarine_sim_end\n"
  "  .globl cpu_bootup_code_start, cpu_bootup_code_end\n"
  "kelvarine_sim_start:\n"
  "  .space 0x100\n"
  "cpu_bootup_code_start:\n"
  "  .space 0x40\n"
  "cpu_bootup_code_end:\n"
  "  .space 0x7ec0\n"
  "kelvarine_sim_end:\n"
  "  .space 16\n"
  "  .popsection\n");

extern "C" char kelvarine_sim_start[], kelvarine_sim_end[];

char *loader_image_start() { return kelvarine_sim_start; }
char *loader_image_end() { return kelvarine_sim_end; }
// No module data behind the stand-in: tests hand their images over
// explicitly.
char *loader_module_data_start() { return kelvarine_sim_end; }
char *loader_module_data_end() { return kelvarine_sim_end; }

asm(
  "  .pushsection .rodata.platform_table, \"a\"\n"
  "  .balign 4\n"
  "  .globl __PLATFORMS_BEGIN, __PLATFORMS_END\n"
  "__PLATFORMS_BEGIN:\n"
  "__PLATFORMS_END:\n"
  "  .long 0\n"
  "  .popsection\n");

// The loader's main routine: options and memory map, placing and loading
// the kernel, sigma0 and the roottask, and the hand-off to the kernel.

#include "startup.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "align.h"
#include "build_stamp.h"
#include "image_syms.h"
#include "kassert.h"
#include "kip_init.h"
#include "koptions.h"
#include "load_elf.h"
#include "mbi.h"
#include "platform.h"
#include "region.h"
#include "support.h"

unsigned long long mem_end = 0xBD000000ULL;
static qz_addr_t _mod_addr = 0x01100000;

namespace {

char const builtin_cmdline[] = "";

// Where the three ELF images and the boot information ended up.
struct Boot_images
{
  Boot_modules *mods;
  int idx_kern, idx_sigma0, idx_roottask;
  unsigned long kernel_offset, sigma0_offset, roottask_offset;
  qzutil_qzmod_info *mbi;
  qzutil_qzmod_mod *mb_mod;
  boot_info_t boot_info;
  qz_kernel_info_t *kip;
};

struct Preset
{
  bool on;
  unsigned char value;
};

// Phase I -------------------------------------------------------------

char const *early_options(char const *cmdline)
{
  if (!cmdline || !*cmdline)
    cmdline = builtin_cmdline;

  if (check_arg(cmdline, "-noserial"))
    {
      set_stdio_uart(0);
      kuart_flags |= Qz_kernel_options::F_noserial;
    }

  if (!Platform_base::platform)
    {
      printf("No platform found, hangup.");
      fflush(stdout);
      for (;;)
        ;
    }

  if (check_arg(cmdline, "-wait"))
    {
      puts("\nQz Kelvariner is waiting for key input to continue...");
      if (console_getchar() == -1)
        puts("   ...no key input available.");
      else
        puts("    ...going on.");
    }

  puts("\nQz Kelvariner");
  puts("  Build: " KELVARINE_BUILD_STAMP);
  return cmdline;
}

void init_lists(char const *cmdline)
{
  regions.init(__regs, "regions");
  ram.init(__ram, "RAM", get_memory_max_size(cmdline), 0xBD000000ULL);
}

void setup_memory_map(char const *cmdline)
{
  bool parsed = false;
  for (char const *s = cmdline; (s = check_arg_str(s, "-mem=")); )
    {
      s += 5;
      unsigned long sz, offset;
      if (parse_mem_layout(s, &sz, &offset) == 0)
        {
          ram.add(Region::start_size(offset, sz, ".ram", Region::Ram, 0));
          parsed = true;
        }
    }

  if (!parsed)
    Platform_base::platform->setup_memory_map();

  dump_ram_map(true);
}

// Phase II ------------------------------------------------------------

void module_address(char const *cmdline)
{
  if (char const *s = check_arg(cmdline, "-modaddr"))
    {
      // The value follows one separator; at the end of the line there is
      // none, and nothing behind the text's end may be read.
      unsigned long a = strtoul(s[8] ? s + 9 : s + 8, 0, 0);
      if (a == 0xffffffffUL)
        panic("Bogus '-modaddr 0x%lx' parameter\n", a);
      _mod_addr = a;
    }
  _mod_addr = round_up(_mod_addr, Page_shift);
}

Preset preset_option(char const *cmdline)
{
  Preset p = { false, 0 };
  if (char const *s = check_arg(cmdline, "-presetmem="))
    {
      p.on = true;
      p.value = strtoul(s + 11, 0, 0) & 0xff;
    }
  return p;
}

void reserve_elf_targets(Boot_images *b)
{
  if (b->idx_kern < 0)
    panic("No kernel module available");
  add_elf_regions(b->mods->module(b->idx_kern, true), Region::Kernel,
                  &b->kernel_offset, 0x200000);

  if (b->idx_sigma0 < 0)
    puts("  WARNING: No sigma0 module specified -- setup might not boot!");
  else
    add_elf_regions(b->mods->module(b->idx_sigma0, true), Region::Sigma0,
                    &b->sigma0_offset, 0);

  if (b->idx_roottask < 0)
    puts("  WARNING: No roottask module specified -- setup might not boot!");
  else
    add_elf_regions(b->mods->module(b->idx_roottask, true), Region::Root,
                    &b->roottask_offset, 0);
}

void place_modules(Boot_images *b, Internal_module_list const &internal_mods)
{
  qzutil_qzmod_info *mbi = b->mods->construct_mbi(_mod_addr, internal_mods);
  assert(mbi->mods_count <= 128);
  b->mbi = mbi;
  b->mb_mod = reinterpret_cast<qzutil_qzmod_mod *>(
    (unsigned long)mbi->mods_addr);
  regions.optimize();
}

void load_images(Boot_images *b)
{
  Boot_modules *mods = b->mods;
  b->boot_info.kernel_start =
    load_elf_module(mods->module(b->idx_kern, true), "[KERNEL]",
                    b->kernel_offset);
  b->kip = find_kip(mods->module(b->idx_kern, true), b->kernel_offset);
  Platform_base::platform->setup_kernel_config(b->kip);

  if (b->idx_sigma0 >= 0)
    b->boot_info.sigma0_start =
      load_elf_module(mods->module(b->idx_sigma0, true), "[SIGMA0]",
                      b->sigma0_offset);
  if (b->idx_roottask >= 0)
    b->boot_info.roottask_start =
      load_elf_module(mods->module(b->idx_roottask, true), "[ROOTTASK]",
                      b->roottask_offset);

  Platform_base::platform->late_setup(b->kip);
  regions.optimize();
  regions.dump();
}

// Phase III -----------------------------------------------------------

// The kernel's command line: that of the first boot-information record.
char const *kernel_cmdline(Boot_images const *b)
{
  char const *c = reinterpret_cast<char const *>(
    (unsigned long)b->mb_mod[0].cmdline);
  return c ? c : "";
}

void hand_off(Boot_images *b, Preset preset)
{
  Qz_kernel_options::Options *lko =
    find_kopts(b->mods->module(b->idx_kern, true), b->kip, b->kernel_offset);

  if (preset.on)
    fill_mem(preset.value);

  char const *kcmd = kernel_cmdline(b);
  kcmdline_parse(kcmd, lko);
  memcpy(&lko->uart, &kuart, sizeof(kuart));
  lko->flags |= kuart_flags;

  search_and_setup_utest_feature(kcmd, b->kip);
  init_kip(b->kip, &b->boot_info, b->mbi, &ram, &regions);

  printf("  Starting kernel ");
  print_module_name(reinterpret_cast<char const *>(
                      (unsigned long)b->mb_mod[0].cmdline), "[KERNEL]");
  printf(" at %08lx\n", (unsigned long)b->boot_info.kernel_start);

  Platform_base::platform->setup_kernel_options(lko);
  Platform_base::platform->boot_kernel(b->boot_info.kernel_start);
}

} // namespace

void dump_ram_map(bool show_total)
{
  unsigned long long total = 0;
  for (Region const *r = ram.begin(); r != ram.end(); ++r)
    {
      printf("  RAM: %016llx - %016llx: %lldkB\n", r->begin(), r->end(),
             r->size() >> 10);
      total += r->size();
    }
  if (show_total)
    printf("  Total RAM: %lldMB\n", total >> 20);
}

void init_regions()
{
  qz_uint64_t pstart = Platform_base::platform->to_phys(
    (qz_addr_t)(unsigned long)loader_image_start());
  qz_uint64_t pend = Platform_base::platform->to_phys(
    (qz_addr_t)(unsigned long)loader_image_end());
  regions.add(Region::start_size(pstart, (unsigned long)pend - (unsigned long)pstart,
                                 ".kelvarine", Region::Boot, 0));
}

void startup(char const *cmdline)
{
  Internal_module_list internal_mods;

  // Phase I: options, banner and the memory map.
  cmdline = early_options(cmdline);
  Platform_base::platform->init_dt(internal_mods);
  init_lists(cmdline);
  setup_memory_map(cmdline);
  Platform_base::platform->exit_boot_services();
  init_regions();

  // Phase II: place and load the kernel, sigma0 and the roottask.
  Boot_images b = {};
  b.mods = Platform_base::platform->modules();
  b.mods->reserve();
  module_address(cmdline);
  Preset preset = preset_option(cmdline);

  b.idx_kern = b.mods->base_mod_idx(Mod_info_flag_mod_kernel);
  b.idx_sigma0 = b.mods->base_mod_idx(Mod_info_flag_mod_sigma0);
  b.idx_roottask = b.mods->base_mod_idx(Mod_info_flag_mod_roottask);
  reserve_elf_targets(&b);
  place_modules(&b, internal_mods);
  load_images(&b);

  // Phase III: kernel options, memory presetting, hand-off.
  hand_off(&b, preset);
}

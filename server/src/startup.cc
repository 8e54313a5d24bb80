// The loader's main routine: options and memory map, placing and loading
// the kernel, sigma0 and the roottask, and the hand-off to the kernel.

#include "startup.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "align.h"
#include "boot_modules.h"
#include "build_stamp.h"
#include "fill_mem.h"
#include "image_syms.h"
#include "kernel_pages.h"
#include "kip_init.h"
#include "koptions.h"
#include "load_elf.h"
#include "loader_cmdline.h"
#include "mbi.h"
#include "module_digests.h"
#include "phys_mem.h"
#include "platform.h"
#include "region.h"
#include "serial_boot.h"
#include "support.h"
#include "utest_feature.h"

static qz_addr_t _mod_addr = 0x01100000;

// A kernel that has to be moved keeps its 2 MiB alignment at least.
enum : unsigned long { Kernel_min_align = 0x200000 };

namespace {

char const builtin_cmdline[] = "";

// Large for the stack, and read once: the loader's options live here.
Loader_options loader_options;

// The kernel, sigma0 or the roottask: its module's index (-1 if the image
// has none) and the distance by which it is loaded away from its addresses.
struct Elf_image
{
  int idx;
  unsigned long offset;
};

struct Elf_images
{
  Elf_image kernel, sigma0, roottask;
};

// The boot information and its module records, as place_modules wrote them.
struct Mbi
{
  qzutil_qzmod_info *info;
  qzutil_qzmod_mod *mods;
};

// What loading produced: the entry addresses and the kernel's KIP.
struct Loaded_images
{
  boot_info_t boot_info;
  qz_kernel_info_t *kip;
};

struct Preset
{
  bool on;
  unsigned char value;
};

// An image's module where it lies now. Taken afresh at every use:
// place_modules moves all modules, so a Module taken before it describes
// the copy that was left behind.
Boot_modules::Module module_of(Boot_modules const *mods, Elf_image img)
{
  return mods->module(img.idx, true);
}

// Phase I -------------------------------------------------------------

char const *cmdline_or_builtin(char const *cmdline)
{
  return cmdline && *cmdline ? cmdline : builtin_cmdline;
}

void apply_noserial(Loader_options const &o)
{
  if (o.noserial)
    {
      set_stdio_uart(0);
      kuart_flags |= Qz_kernel_options::F_noserial;
    }
}

// Without a platform there is no reset either: say so and stop.
void require_platform()
{
  if (Platform_base::platform)
    return;

  printf("No platform found, hangup.");
  fflush(stdout);
  for (;;)
    ;
}

void wait_for_key_if_asked(Loader_options const &o)
{
  if (!o.wait)
    return;

  puts("\nQz Kelvariner is waiting for key input to continue...");
  if (console_getchar() == -1)
    puts("   ...no key input available.");
  else
    puts("    ...going on.");
}

void print_banner()
{
  puts("\nQz Kelvariner");
  puts("  Build: " KELVARINE_BUILD_STAMP);
}

void init_lists(Loader_options const &o)
{
  regions.init(__regs, "regions");
  ram.init(__ram, "RAM", o.max_mem, Ram_address_limit);
}

void setup_memory_map(Loader_options const &o)
{
  if (o.mem_count > Loader_options::Max_mem)
    panic("%u \"-mem=\" entries: more than %u", o.mem_count,
          (unsigned)Loader_options::Max_mem);
  for (unsigned i = 0; i < o.mem_count; ++i)
    ram.add(Region::start_size(o.mem[i].offset, o.mem[i].size, ".ram",
                               Region::Ram, 0));

  if (!o.mem_count)
    Platform_base::platform->setup_memory_map();

  dump_ram_map(true);
}

// Phase II ------------------------------------------------------------

qz_addr_t module_address(Loader_options const &o)
{
  if (o.modaddr_given)
    {
      if (modaddr_refused(o.modaddr))
        panic("Bogus '-modaddr 0x%lx' parameter\n", o.modaddr);
      _mod_addr = o.modaddr;
    }
  _mod_addr = round_up(_mod_addr, Page_shift);
  return _mod_addr;
}

// Finds the three images by type and reserves the memory they will occupy.
// Images without a dynamic segment can only go to their own addresses: they
// are reserved as they are scanned. The relocatable ones follow, in the same
// order, each at its own addresses where those are free, else moved.
Elf_images reserve_elf_targets(Boot_modules *mods)
{
  Elf_images imgs = {
    { mods->base_mod_idx(Mod_info_flag_mod_kernel), 0 },
    { mods->base_mod_idx(Mod_info_flag_mod_sigma0), 0 },
    { mods->base_mod_idx(Mod_info_flag_mod_roottask), 0 },
  };
  if (imgs.kernel.idx < 0)
    panic("No kernel module available");

  struct Target
  {
    Elf_image *img;
    Region::Type type;
    unsigned long min_align;
    char const *missing;
    bool relocatable;
  } targets[] = {
    { &imgs.kernel, Region::Kernel, Kernel_min_align, 0, false },
    { &imgs.sigma0, Region::Sigma0, 0,
      "  WARNING: No sigma0 module specified -- setup might not boot!", false },
    { &imgs.roottask, Region::Root, 0,
      "  WARNING: No roottask module specified -- setup might not boot!",
      false },
  };

  for (Target &t : targets)
    {
      if (t.img->idx < 0)
        {
          puts(t.missing);
          continue;
        }
      t.relocatable = scan_elf_image(module_of(mods, *t.img));
      if (!t.relocatable)
        add_elf_regions(module_of(mods, *t.img), t.type, &t.img->offset,
                        t.min_align);
    }

  for (Target &t : targets)
    if (t.relocatable)
      add_elf_regions(module_of(mods, *t.img), t.type, &t.img->offset,
                      t.min_align);
  return imgs;
}

// Moves all modules to mod_addr or above and writes the boot information.
Mbi place_modules(Boot_modules *mods, qz_addr_t mod_addr,
                  Internal_module_list const &internal_mods)
{
  qzutil_qzmod_info *info = mods->construct_mbi(mod_addr, internal_mods);
  regions.optimize();
  return { info, phys_ptr<qzutil_qzmod_mod>(
                   info->mods_addr, info->mods_count * sizeof(qzutil_qzmod_mod)) };
}

Loaded_images load_images(Boot_modules const *mods, Elf_images const &imgs)
{
  Loaded_images l = {};
  l.boot_info.kernel_start =
    load_elf_module(module_of(mods, imgs.kernel), "[KERNEL]",
                    imgs.kernel.offset);
  l.kip = find_kip(module_of(mods, imgs.kernel), imgs.kernel.offset);
  Platform_base::platform->setup_kernel_config(l.kip);

  if (imgs.sigma0.idx >= 0)
    l.boot_info.sigma0_start =
      load_elf_module(module_of(mods, imgs.sigma0), "[SIGMA0]",
                      imgs.sigma0.offset);
  if (imgs.roottask.idx >= 0)
    l.boot_info.roottask_start =
      load_elf_module(module_of(mods, imgs.roottask), "[ROOTTASK]",
                      imgs.roottask.offset);

  Platform_base::platform->late_setup(l.kip);
  regions.optimize();
  regions.dump();
  return l;
}

// Phase III -----------------------------------------------------------

// The text of the first boot-information record (the kernel's), or null.
char const *first_record_cmdline(Mbi const &mbi)
{
  unsigned long c = (unsigned long)mbi.mods[0].cmdline;
  return c ? phys_ptr<char const>(c) : 0;
}

// The kernel's command line: that of the first boot-information record.
char const *kernel_cmdline(Mbi const &mbi)
{
  char const *c = first_record_cmdline(mbi);
  return c ? c : "";
}

void hand_off(Boot_modules const *mods, Elf_image kernel, Mbi const &mbi,
              Loaded_images *l, Preset preset)
{
  Qz_kernel_options::Options *lko =
    find_kopts(module_of(mods, kernel), l->kip, kernel.offset);
  Kip_descriptor_area area =
    kip_descriptor_area(module_of(mods, kernel), kernel.offset, l->kip, lko);

  if (preset.on)
    fill_mem(preset.value);

  char const *kcmd = kernel_cmdline(mbi);
  kcmdline_parse(kcmd, lko);
  memcpy(&lko->uart, &kuart, sizeof(kuart));
  lko->flags |= kuart_flags;

  search_and_setup_utest_feature(kcmd, l->kip);
  init_kip(l->kip, &l->boot_info, mbi.info, &ram, &regions, area);

  printf("  Starting kernel ");
  print_module_name(first_record_cmdline(mbi), "[KERNEL]");
  printf(" at %08lx\n", (unsigned long)l->boot_info.kernel_start);

  Platform_base::platform->setup_kernel_options(lko);
  Platform_base::platform->boot_kernel(l->boot_info.kernel_start);
}

} // namespace

void init_regions()
{
  qz_uint64_t pstart = Platform_base::platform->to_phys(
    (qz_addr_t)phys_addr(loader_image_start()));
  qz_uint64_t pend = Platform_base::platform->to_phys(
    (qz_addr_t)phys_addr(loader_image_end()));
  regions.add(Region::start_size(pstart, (unsigned long)pend - (unsigned long)pstart,
                                 ".kelvarine", Region::Boot, 0));
}

void startup(char const *cmdline)
{
  Internal_module_list internal_mods;

  // Phase I: options, banner and the memory map.
  Loader_options const &opts = loader_options;
  parse_loader_options(cmdline_or_builtin(cmdline), &loader_options);
  apply_noserial(opts);
  require_platform();
  wait_for_key_if_asked(opts);
  print_banner();
  Platform_base::platform->init_dt(internal_mods);
  init_lists(opts);
  setup_memory_map(opts);
  Platform_base::platform->exit_boot_services();
  init_regions();
  serial_boot(opts);

  // Phase II: place and load the kernel, sigma0 and the roottask.
  Boot_modules *mods = Platform_base::platform->modules();
  mods->reserve();
  if (opts.verify)
    verify_module_digests();
  qz_addr_t mod_addr = module_address(opts);
  Preset preset = { opts.presetmem, opts.presetmem_value };
  Elf_images imgs = reserve_elf_targets(mods);
  Mbi mbi = place_modules(mods, mod_addr, internal_mods);
  Loaded_images loaded = load_images(mods, imgs);

  // Phase III: kernel options, memory presetting, hand-off.
  hand_off(mods, imgs.kernel, mbi, &loaded, preset);
}

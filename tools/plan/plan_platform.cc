#include "plan_platform.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <cerrno>
#include <string>

#include "board_memory.h"
#include "boards.h"
#include "image_end_rule.h"
#include "image_syms.h"
#include "kip.h"
#include "parked_cpus.h"
#include "phys_mem.h"
#include "plan_report.h"
#include "plan_result.h"
#include "plan_svg.h"
#include "region.h"
#include "rpi_ram_map.h"
#include "rpi_soc.h"
#include "zimage_header.h"

namespace {

// The end of the RAM the firmware gives the ARM from 0, where the loader
// runs.
unsigned long long firmware_ram_end()
{
  Firmware_answers const &fw = firmware_answers();
  return (unsigned long long)fw.arm_base + fw.arm_size;
}

// The image's extent once it lies at its link address, for image_syms.h.
char *image_first, *image_loader_end, *image_module_data;
char *image_module_data_end;

[[noreturn]] void fail(char const *what, std::string const &file)
{
  fflush(stdout);
  fprintf(stderr, "kelvarine-plan: %s: %s\n", file.c_str(), what);
  exit(2);
}

unsigned long word(char const *p)
{
  unsigned long w;
  memcpy(&w, p, sizeof(w));
  return w;
}

} // namespace

char *loader_image_start() { return image_first; }
char *loader_image_end() { return image_loader_end; }
char *loader_module_data_start() { return image_module_data; }
char *loader_module_data_end() { return image_module_data_end; }

// The board's SoC as the platform finds it from its boot CPU; the stand-in
// mailbox answers by register offset.
void Plan_platform::setup_memory_map()
{
  map_ram_from_firmware(rpi_peripheral_base(
    rpi_version(board_midr(firmware_answers().revision))));
}

// The image goes where the loader runs, at its link address (the zImage
// header's start word), with the board's RAM mapped around it. What the
// file must be for that is checked here; everything else the loader's own
// code reads and reports, as on the board.
void Plan_platform::load_image()
{
  FILE *f = fopen(_img.file.c_str(), "rb");
  if (!f)
    fail(strerror(errno), _img.file);
  char head[Zimage_header_size];
  if (fread(head, 1, sizeof(head), f) != sizeof(head)
      || word(head + Zimage_magic_offset) != Zimage_magic)
    fail("not a boot image (no zImage entry header)", _img.file);
  fseek(f, 0, SEEK_END);
  long size = ftell(f);
  unsigned long start = word(head + Zimage_start_offset);
  if (size <= 0 || (unsigned long long)start + size > Board_window_size
      || _img.info_offset + sizeof(Image_info) > (unsigned long)size)
    fail("the image does not fit the board's memory below 0xbd000000",
         _img.file);
  if (start + (unsigned long long)size > firmware_ram_end())
    refuse_too_large(start, size);
  if (!map_board_memory(start, start + size - 1))
    fail("cannot map the image at its link address", _img.file);
  image_first = phys_ptr<char>(start, size);
  rewind(f);
  if (fread(image_first, 1, size, f) != (unsigned long)size)
    fail("read error", _img.file);
  fclose(f);

  Image_info *info = reinterpret_cast<Image_info *>(image_first
                                                    + _img.info_offset);
  if (!_img.layout_known)
    {
      _img.loader_end = info->end_of_binary;
      _img.module_data_start = info->module_data_start;
      // No end word recorded: the image ends with the file.
      _img.end_word = info->bin_addr_end_bin ? info->bin_addr_end_bin + 4 : 0;
    }
  // The loader's symbols lie in its own bytes; without the loader ELF they
  // are taken from Image_info, which may be broken.
  unsigned long image_end = start + size;
  if (_img.loader_end < start || _img.loader_end > _img.module_data_start
      || _img.module_data_start > image_end
      || (_img.end_word && (_img.end_word < start
                            || _img.end_word + 4 > _img.module_data_start)))
    fail("the loader's layout recorded in Image_info lies outside the "
         "image; plan it with --loader LOADER_ELF", _img.file);

  image_loader_end = phys_ptr<char>(_img.loader_end, 0);
  image_module_data = phys_ptr<char>(_img.module_data_start, 0);
  unsigned long end = _img.end_word
    ? Image_end_rule::image_end(
        word(phys_ptr<char const>(_img.end_word, 4)), _img.module_data_start,
        Image_end_rule::first_ram_end(board_midr(firmware_answers().revision)))
    : image_end;
  image_module_data_end = phys_ptr<char>(end, 0);
  init_modules_infos(info, image_first, loader_module_data_start(),
                     loader_module_data_end());
  _table_read = true;
  if (char const *c = mod_info_mbi_cmdline(mod_header))
    plan_result.loader_cmdline = c;
}

// The loader runs the image from its link address in the RAM the firmware
// gives the ARM from 0: an image beyond that RAM's end is refused in its
// size and the board's, before the loader's code reads a word of it.
void Plan_platform::refuse_too_large(unsigned long start, unsigned long size)
{
  unsigned long long ram_end = firmware_ram_end();
  plan_result.end = Plan_result::Too_large;
  plan_result.message = _img.file + ": " + size_text(size) + ", larger than "
    + _img.board + " can hold: the loader runs the image from " + hex(start)
    + " on, in the RAM its firmware reports from 0 up to "
    + size_text(ram_end) + " ("
    + (ram_end > start ? size_text(ram_end - start) : std::string("nothing"))
    + " for the image)";
  printf("%s\n", plan_result.message.c_str());
  finish(Plan_image_too_large);
}

void Plan_platform::finish(int status)
{
  fflush(stdout);
  auto failed = [](std::string const &file) {
    fprintf(stderr, "kelvarine-plan: %s: %s\n", file.c_str(), strerror(errno));
    exit(2);
  };
  plan_result.ram_end = firmware_ram_end();
  for (unsigned i = 0; _table_read && i < num_modules(); ++i)
    {
      Module m = module(i, false);
      if (m.end <= m.start)
        continue;                     // the loader refuses it
      std::string name = m.cmdline ? m.cmdline : "";
      plan_result.modules.push_back({ phys_addr(m.start), phys_addr(m.end) - 1,
                                      name.substr(0, name.find(' ')) });
    }
  if (!_img.result.empty() && !write_plan_result(_img.result, plan_result))
    failed(_img.result);
  if (!_img.svg.empty()
      && !write_plan_svg(_img.svg, { _img.board, _img.file, _kopts,
                                     &plan_result }))
    failed(_img.svg);
  exit(status);
}

void Plan_platform::exit_boot_services()
{
  map_board_ram(*mem_manager->ram);
}

void Plan_platform::setup_kernel_config(qz_kernel_info_t *kip)
{
  plan_result.kip = kip;
  // The parked secondary CPUs' stretch inside the loader, by the ARM
  // layer's own code.
  if (_img.cpu_boot_end > _img.cpu_boot_start)
    reserve_parked_cpus_code(phys_ptr<char const>(_img.cpu_boot_start, 0),
                             phys_ptr<char const>(_img.cpu_boot_end, 0));
  else
    puts("  (plan: the loader's .cpu_boot stretch is unknown without the "
         "loader ELF)");
}

void Plan_platform::boot_kernel(unsigned long entry)
{
  print_plan_end(entry, plan_result.kip);
  plan_result.end = Plan_result::Entered;
  plan_result.entry = entry;
  finish(0);
}

void Plan_platform::reboot()
{
  puts("Plan: the loader stops here and resets the board");
  finish(1);
}

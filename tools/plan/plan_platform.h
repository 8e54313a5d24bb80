#pragma once
// The planner's board: the loader's placement runs on it unchanged. Its
// firmware answers with the board's RAM (firmware_stand_in.h), its image is
// a boot image file read to the loader's link address, and where the
// loader would enter the kernel the plan ends with the memory map; where
// the loader would reset, the plan ends with a non-zero status.

#include <string>

#include "boot_modules.h"
#include "plan_status.h"
#include "platform.h"

struct Plan_image
{
  std::string file;
  unsigned long info_offset;          // of Image_info in the file
  unsigned long cpu_boot_start = 0;   // the parked CPUs' code, if known
  unsigned long cpu_boot_end = 0;
  // The loader's _end, _module_data_start and the address of its end
  // word, from its symbols; else (layout_known false) those that Image_info
  // records.
  bool layout_known = false;
  unsigned long loader_end = 0, module_data_start = 0, end_word = 0;
  std::string svg;                    // where to draw the map, if not empty
  std::string result;                 // where to write the values, if not empty
  std::string board;                  // as the plan was asked for
};

class Plan_platform : public Platform_base, public Boot_modules_image_mode
{
public:
  explicit Plan_platform(Plan_image const &img) : _img(img) {}

  // Reads the image to its link address and takes its end as the entry
  // code does; the loader's own code then checks the module table, from
  // Image_info at its place on.
  void load_image();

  void init() override {}
  void setup_memory_map() override;
  void exit_boot_services() override;
  Boot_modules *modules() override { return this; }
  bool probe() override { return true; }
  void reboot() override;
  void setup_kernel_config(qz_kernel_info_t *kip) override;
  void setup_kernel_options(Qz_kernel_options::Options *o) override
  { _kopts = o; }
  void module_load_hook(qz_addr_t, qz_umword_t, qz_umword_t,
                        char const *) override {}
  void boot_kernel(unsigned long entry) override;

private:
  // The values and the picture of the plan's end; the plan ends with
  // status.
  [[noreturn]] void finish(int status);
  [[noreturn]] void refuse_too_large(unsigned long start, unsigned long size);

  Plan_image _img;
  Qz_kernel_options::Options *_kopts = 0;
  bool _table_read = false;           // init_modules_infos() returned
};

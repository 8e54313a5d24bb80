#pragma once
// The board interface. Every board contributes one static object to the
// platform table (section ".platformdata", bounded by __PLATFORMS_BEGIN and
// __PLATFORMS_END); iterate_platforms() selects the first that probes.

#include "types.h"

class Boot_modules;
class Internal_module_list;
struct qz_kernel_info_t;
namespace Qz_kernel_options { struct Options; }

class Platform_base
{
public:
  virtual ~Platform_base() {}
  virtual void init() = 0;
  virtual void setup_memory_map() = 0;
  virtual void exit_boot_services() {}
  virtual Boot_modules *modules() = 0;
  virtual bool probe() = 0;
  virtual qz_uint64_t to_phys(qz_addr_t addr) { return addr; }
  virtual qz_addr_t to_virt(qz_uint64_t phys) { return (qz_addr_t)phys; }
  virtual void reboot() = 0;
  virtual void init_dt(Internal_module_list &) {}
  virtual void late_setup(qz_kernel_info_t *) {}
  virtual void setup_kernel_config(qz_kernel_info_t *) = 0;
  virtual void setup_kernel_options(Qz_kernel_options::Options *) = 0;
  virtual void module_load_hook(qz_addr_t, qz_umword_t, qz_umword_t,
                                char const *) = 0;
  virtual void boot_kernel(unsigned long entry);

  // The serial boot (serial_boot.h): whether the board can enter a
  // received image; a free-running count of microseconds for its waits;
  // the end of the RAM a boot image may reach where it is entered and at
  // its link address; and the entry of the image whose first byte lies at
  // first_byte, as the firmware entered this loader, never to return.
  virtual bool can_start_image() { return false; }
  virtual qz_uint32_t clock_us() { return 0; }
  virtual qz_uint64_t image_ram_end() { return ~0ULL; }
  virtual void start_image(unsigned long /* first_byte */) {}

  static Platform_base *platform;
  static void iterate_platforms();
  // Selects and initialises the first entry of [begin, end) that probes.
  static void select_platform(Platform_base *const *begin,
                              Platform_base *const *end);
};

// Places a pointer to a platform object into the platform table.
#define REGISTER_PLATFORM(type, inst)                                     \
  static Platform_base *const inst##_p                                    \
    __attribute__((section(".platformdata"), used)) = &inst

extern "C" Platform_base *const __PLATFORMS_BEGIN[];
extern "C" Platform_base *const __PLATFORMS_END[];

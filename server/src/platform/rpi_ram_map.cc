// The RAM map of a Raspberry Pi from the firmware's answers, and the board
// lines of the console.

#include "rpi_ram_map.h"

#include <stdio.h>

#include "align.h"
#include "region.h"
#include "rpi_mbox.h"

namespace {

enum : unsigned
{
  Ram_second_start     = 0x40200000,
  Ram_second_start_r4  = 0x4C000000,
  Ram_32bit_end        = 0xFBFFFFFF,
};

char const *const Ram_name = ".ram";

void add_ram(unsigned long long begin, unsigned long long end)
{
  mem_manager->ram->add(Region(begin, end, Ram_name, Region::Ram, 0));
}

// The firmware reports only the RAM below the VideoCore's share; boards
// with more than 1 GiB have the rest at fixed places.
void add_ram_above_firmware_region(Mbox_boardrev const &b)
{
  unsigned long long second_start = b.revision() == 4 ? Ram_second_start_r4
                                                      : Ram_second_start;
  switch (b.memory_size_mb())
    {
    case 8192:
      add_ram(second_start, Ram_32bit_end);
      add_ram(0x100000000ULL, 0x1FFFFFFFFULL);
      break;
    case 4096:
      add_ram(second_start, Ram_32bit_end);
      break;
    case 2048:
      add_ram(second_start, 0x7FFFFFFF);
      break;
    default:
      break;
    }
}

} // namespace

void add_firmware_ram_map(unsigned long long arm_begin,
                          unsigned long long arm_end,
                          Mbox_boardrev const &board)
{
  add_ram(arm_begin, arm_end);
  add_ram_above_firmware_region(board);

  // The first page belongs to the secondary CPUs' spin code: nothing may
  // ever be placed there.
  mem_manager->regions->add(Region::start_size(0ULL, Page_size, ".mpspin",
                                               Region::Arch, 0));
}

void print_board(Mbox_boardrev const &b)
{
  if (b.new_flag())
    {
      printf("  Raspberry Pi Model %s, Rev 1.%d, %dMB, SoC %s [%x]\n",
             b.type_str(), b.revision(), b.memory_size_mb(),
             b.processor_str(), b.rev_raw());
      printf("  Warranty %s, OTP reading %s, OTP programming %s, "
             "Overvoltage %s\n",
             b.warrenty_voided() ? "voided" : "intact",
             b.otp_reading_disallowed() ? "disallowed" : "allowed",
             b.otp_programming_disallowed() ? "disallowed" : "allowed",
             b.overvoltage_disallowed() ? "disallowed" : "allowed");
      return;
    }

  unsigned e = b.old_rev_encoded();
  printf("  Raspberry Model 1 %s, Rev %d.%d, %dMB\n",
         b.type_str(), e >> 4, e & 0xF, b.memory_size_mb());
}

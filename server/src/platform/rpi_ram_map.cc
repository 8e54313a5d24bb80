// The RAM map of a Raspberry Pi from the firmware's answers, and the board
// lines of the console.

#include "rpi_ram_map.h"

#include <stdio.h>

#include "align.h"
#include "region.h"
#include "rpi_mbox.h"

namespace {

enum : unsigned long long
{
  MiB                  = 1ULL << 20,
  First_gib_end        = 1ULL << 30,     // exclusive
  Ram_second_start     = 0x40200000,
  Ram_second_start_r4  = 0x4C000000,
  Ram_32bit_end        = 0xFBFFFFFF,
  // The board's RAM when not even the board query answered.
  Unknown_board_ram    = 256 * MiB,
};

char const *const Ram_name = ".ram";

void add_ram(unsigned long long begin, unsigned long long end)
{
  mem_manager->ram->add(Region(begin, end, Ram_name, Region::Ram, 0));
}

unsigned long long lower(unsigned long long a, unsigned long long b)
{
  return a < b ? a : b;
}

// The firmware's block lies in the first GiB below the peripherals.
unsigned long long arm_memory_limit(qz_addr_t peripheral_base)
{
  return lower(First_gib_end, peripheral_base);
}

// A size of 0 or a block beyond the limit would put RAM over the
// peripherals, or wrap the 32-bit end.
bool arm_memory_usable(Mbox_armmem const &m, qz_addr_t peripheral_base)
{
  unsigned long long limit = arm_memory_limit(peripheral_base);
  if (m.size() == 0)
    printf("VC reports ARM memory at %08x of size 0\n", unsigned(m.base()));
  else if (m.base() + (unsigned long long)m.size() > limit)
    printf("VC reports ARM memory at %08x of size %08x, beyond %08llx\n",
           unsigned(m.base()), unsigned(m.size()), limit);
  else
    return true;
  return false;
}

// Without the firmware's answer: the RAM from 0 that every such board has
// in its first GiB, less the VideoCore's default share at its top, which
// the ARM must never be handed, and below the peripherals. A gpu_mem
// setting above the default makes the map hand the ARM VideoCore memory:
// the line says so.
void add_fallback_ram(Mbox_boardrev const *board, qz_addr_t peripheral_base)
{
  unsigned long long board_ram = board ? board->memory_size_mb() * MiB
                                       : Unknown_board_ram;
  unsigned long long share = rpi_vc_default_share_mb(board_ram / MiB) * MiB;
  unsigned long long end = lower(lower(board_ram, First_gib_end) - share,
                                 arm_memory_limit(peripheral_base));
  printf("  WARNING: fallback RAM map: %lluMB from 0, without the VC's"
         " default %lluMB (wrong with a larger gpu_mem)\n", end / MiB,
         share / MiB);
  add_ram(0, end - 1);
}

// The firmware reports only the RAM below the VideoCore's share; boards
// with more than 1 GiB have the rest at fixed places, above anything the
// first block can cover.
void add_ram_above_first_gib(Mbox_boardrev const &b)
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

} // namespace

void map_ram_from_firmware(qz_addr_t peripheral_base)
{
  Mbox_armmem mem(peripheral_base);
  bool have_ram = mem.call();
  if (have_ram)
    have_ram = arm_memory_usable(mem, peripheral_base);
  if (!have_ram)
    mem.report_failure("Failed to query VC for RAM info");

  // A failed query's code reads 0: an old-style code of unknown board.
  Mbox_boardrev board(peripheral_base);
  bool have_board = board.call();
  if (!have_board)
    board.report_failure("Failed to query VC for board info");

  if (have_ram)
    add_ram(mem.base(), mem.base() + (unsigned long long)mem.size() - 1);
  else
    add_fallback_ram(have_board ? &board : nullptr, peripheral_base);
  if (have_board)
    add_ram_above_first_gib(board);

  // The first page belongs to the secondary CPUs' spin code: nothing may
  // ever be placed there.
  mem_manager->regions->add(Region::start_size(0ULL, Page_size, ".mpspin",
                                               Region::Arch, 0));
  print_board(board);
}

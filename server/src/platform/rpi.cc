// The Raspberry Pi boards (BCM2835, BCM2836, BCM2837, BCM2711) in 32-bit
// ARM mode. One image serves all four: the SoC generation is told from the
// CPU, and with it the peripheral base; the console is the UART the pins
// carry (rpi_console.cc).

#include "rpi.h"

#include <stdio.h>

#include "align.h"
#include "cpu.h"
#include "io_regblock.h"
#include "region.h"
#include "rpi_console.h"
#include "rpi_mbox.h"
#include "support.h"

namespace {

enum : qz_addr_t
{
  Pm_offset        = 0x100000,   // power manager with the watchdog
};

enum Pm_registers : unsigned long
{
  Rstc = 0x1C,
  Wdog = 0x24,
};

// The power manager ignores every write without its password in bits 24-31.
enum : unsigned int
{
  Pm_password           = 0x5A000000,
  Rstc_wrcfg_mask       = 0x30,
  Rstc_wrcfg_full_reset = 0x20,
  Wdog_reset_ticks      = 8,
};

enum : unsigned
{
  Ram_second_start     = 0x40200000,
  Ram_second_start_r4  = 0x4C000000,
  Ram_32bit_end        = 0xFBFFFFFF,
};

char const *const Ram_name = ".ram";

// The series (top digit) of the part number parts ARM1176, Cortex-A7 and
// the Cortex-A53/A72 pair; the last digit parts the latter two.
unsigned rpi_version(unsigned midr)
{
  unsigned part = Cpu::midr_part(midr);

  switch (Cpu::part_series(part))
    {
    case MIDR_PART_SERIES_CORTEX:
      return 2;
    case MIDR_PART_SERIES_CORTEX_V8:
      return part % 16 == MIDR_PART_CORTEX_A53 % 16 ? 3 : 4;
    default:
      return 1;
    }
}

qz_addr_t peripheral_base(unsigned rpi_ver)
{
  switch (rpi_ver)
    {
    case 1: return 0x20000000;
    case 2:
    case 3: return 0x3F000000;
    default: return 0xFE000000;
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

void Platform_arm_rpi::init()
{
  unsigned rpi_ver = rpi_version(Cpu::midr());
  _base = peripheral_base(rpi_ver);
  start_console(rpi_ver, _base);
}

void Platform_arm_rpi::setup_memory_map()
{
  // A failed query is reported and the boot goes on: without the RAM
  // query with the memory from 0 up to the peripherals, whose registers
  // must never be taken for RAM; without the board query with what the
  // message words hold.
  Mbox_armmem mem(_base);
  bool have_ram = mem.call();
  if (!have_ram)
    mem.report_failure("Failed to query VC for RAM info");

  Mbox_boardrev board(_base);
  if (!board.call())
    board.report_failure("Failed to query VC for board info");

  if (have_ram)
    add_ram(mem.base(), static_cast<qz_uint32_t>(mem.base() + mem.size() - 1));
  else
    add_ram(0, _base - 1);
  add_ram_above_firmware_region(board);

  // The first page belongs to the secondary CPUs' spin code: nothing may
  // ever be placed there.
  mem_manager->regions->add(Region::start_size(0ULL, Page_size, ".mpspin",
                                               Region::Arch, 0));

  print_board(board);
}

void Platform_arm_rpi::reboot()
{
  Qz::Io_register_block_mmio pm(_base + Pm_offset);

  pm.write<unsigned int>(Wdog, Pm_password | Wdog_reset_ticks);
  unsigned int rstc = pm.read<unsigned int>(Rstc);
  pm.write<unsigned int>(Rstc, (rstc & ~Rstc_wrcfg_mask)
                               | Rstc_wrcfg_full_reset | Pm_password);

  for (;;)
    asm volatile ("" ::: "memory");
}

// The Raspberry Pi boards (BCM2835, BCM2836, BCM2837, BCM2711) in 32-bit
// ARM mode. One image serves all four: the SoC generation is told from the
// CPU, and with it the peripheral base and the console UART.

#include "rpi.h"

#include <stdio.h>

#include "align.h"
#include "cpu.h"
#include "koptions.h"
#include "region.h"
#include "rpi_console.h"
#include "rpi_mbox.h"
#include "rpi_ram_map.h"
#include "support.h"
#include "uart_16550.h"
#include "uart_pl011.h"

namespace {

enum : qz_addr_t
{
  Pl011_offset     = 0x201000,
  Mini_uart_offset = 0x215040,   // its first register
  Pm_offset        = 0x100000,   // power manager with the watchdog
};

enum : qz_uint32_t
{
  Console_baud       = 115200,
  Pl011_irq          = 57,
  Mini_uart_irq_2837 = 29,
  Mini_uart_irq_2711 = 125,
  Mini_uart_clk_2837 = 31250000,
  Mini_uart_clk_2711 = 62500000,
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

// Which UART carries the console, and its description for the kernel.
struct Console
{
  bool mini_uart;
  Qz_kernel_options::Uart desc;
};

unsigned const Uart_flags = Qz_kernel_options::F_uart_baud
                            | Qz_kernel_options::F_uart_base
                            | Qz_kernel_options::F_uart_irq;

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

// The console UART of the SoC generation, as the kernel is to see it. The
// PL011 keeps the speed the firmware set: its clock is given as 0.
Console console_for(unsigned rpi_ver, qz_addr_t soc_base)
{
  Console c = { rpi_ver >= 3, {} };
  Qz_kernel_options::Uart &u = c.desc;
  u.baud = Console_baud;
  u.access_type = Qz_kernel_options::Uart_type_mmio;
  if (c.mini_uart)
    {
      u.base_address = soc_base + Mini_uart_offset;
      u.irqno = rpi_ver == 3 ? Mini_uart_irq_2837 : Mini_uart_irq_2711;
      u.base_baud = rpi_ver == 3 ? Mini_uart_clk_2837 : Mini_uart_clk_2711;
      u.reg_shift = 2;
    }
  else
    {
      u.base_address = soc_base + Pl011_offset;
      u.irqno = Pl011_irq;
      u.base_baud = 0;
    }
  return c;
}

void start_pl011_console(Qz_kernel_options::Uart const &u)
{
  static Qz::Io_register_block_mmio r(static_cast<qz_uint32_t>(u.base_address));
  static Qz::Uart_pl011 _uart(u.base_baud);

  _uart.startup(&r);
  set_stdio_uart(&_uart);
}

// The mini UART is 16550-compatible; its registers are 4 bytes apart.
void start_mini_uart_console(Qz_kernel_options::Uart const &u)
{
  static Qz::Uart_16550 _uart(u.base_baud, 0, 8, 0, 0);
  static Qz::Io_register_block_mmio r(static_cast<qz_uint32_t>(u.base_address),
                                      u.reg_shift);

  _uart.startup(&r);
  _uart.change_mode(Qz::Uart_16550::MODE_8N1, u.baud);
  set_stdio_uart(&_uart);
}

} // namespace

void Platform_arm_rpi::init()
{
  unsigned rpi_ver = rpi_version(Cpu::midr());
  _base = peripheral_base(rpi_ver);
  Console c = console_for(console_generation(rpi_ver), _base);
  kuart = c.desc;
  kuart_flags |= Uart_flags;

  if (c.mini_uart)
    start_mini_uart_console(kuart);
  else
    start_pl011_console(kuart);
}

void Platform_arm_rpi::setup_memory_map()
{
  // A failed query is reported; the boot goes on with what the message
  // words hold.
  Mbox_armmem mem(_base);
  if (!mem.call())
    puts("Failed to query VC for RAM info");

  Mbox_boardrev board(_base);
  if (!board.call())
    puts("Failed to query VC for board info");

  add_firmware_ram_map(mem, board);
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

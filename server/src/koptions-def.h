#pragma once
// The kernel options page inside the kernel image, shared with the kernel.
// Packed: multi-byte fields may be unaligned.

#include <stddef.h>
#include "types.h"

namespace Qz_kernel_options {

enum
{
  Magic = 0x517A4B43,       // "CKzQ" in memory
  Version_current = 3,
};

enum Flags
{
  F_wait           = 1 << 0,
  F_serial_esc     = 1 << 1,
  F_noserial       = 1 << 2,
  F_noscreen       = 1 << 3,
  F_esc            = 1 << 4,
  F_nokdg          = 1 << 5,
  F_nohlt          = 1 << 7,
  F_apic           = 1 << 8,
  F_loadcnt        = 1 << 9,
  F_watchdog       = 1 << 10,
  F_keymap_de      = 1 << 11,
  F_irq0           = 1 << 13,
  F_nosfn          = 1 << 15,
  F_kdg_never_stop = 1 << 16,
  F_kmemsize       = 1 << 17,
  F_tbuf_entries   = 1 << 18,
  F_out_buf        = 1 << 19,
  F_uart_baud      = 1 << 20,
  F_uart_base      = 1 << 21,
  F_uart_irq       = 1 << 22,
  F_kdg_cmd        = 1 << 23,
};

enum
{
  Uart_type_invalid = 0,
  Uart_type_ioport  = 1,
  Uart_type_mmio    = 2,
  Uart_irq_none     = 0xffff,
};

struct Uart
{
  qz_uint8_t  variant;
  qz_uint8_t  _unused[7];
  qz_uint32_t base_baud;
  qz_uint32_t baud;
  qz_uint16_t irqno;
  qz_uint8_t  reg_shift;
  qz_uint8_t  access_type;
  qz_uint64_t base_address;
} __attribute__((packed));

struct Options
{
  qz_uint32_t magic;
  qz_uint32_t version;
  qz_uint32_t flags;
  qz_uint32_t kmemsize;
  Uart        uart;
  qz_uint64_t core_spin_addr;
  char        kdg_cmd[128];
  qz_uint32_t tbuf_entries;
  qz_uint32_t out_buf;
} __attribute__((packed));

static_assert(sizeof(Uart) == 28, "Uart size");
static_assert(offsetof(Uart, base_baud) == 8, "base_baud");
static_assert(offsetof(Uart, baud) == 12, "baud");
static_assert(offsetof(Uart, irqno) == 16, "irqno");
static_assert(offsetof(Uart, reg_shift) == 18, "reg_shift");
static_assert(offsetof(Uart, access_type) == 19, "access_type");
static_assert(offsetof(Uart, base_address) == 20, "base_address");

static_assert(sizeof(Options) == 188, "Options size");
static_assert(offsetof(Options, version) == 4, "version");
static_assert(offsetof(Options, flags) == 8, "flags");
static_assert(offsetof(Options, kmemsize) == 12, "kmemsize");
static_assert(offsetof(Options, uart) == 16, "uart");
static_assert(offsetof(Options, core_spin_addr) == 44, "core_spin_addr");
static_assert(offsetof(Options, kdg_cmd) == 52, "kdg_cmd");
static_assert(offsetof(Options, tbuf_entries) == 180, "tbuf_entries");
static_assert(offsetof(Options, out_buf) == 184, "out_buf");

} // namespace Qz_kernel_options

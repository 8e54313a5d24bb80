// A UART and the board's reset by their registers alone.

#include "report_wire.h"

#include <stddef.h>

#include "mmio.h"

static_assert(offsetof(Uart_wire, data) == UART_WIRE_DATA, "data");
static_assert(offsetof(Uart_wire, status) == UART_WIRE_STATUS, "status");
static_assert(offsetof(Uart_wire, room_mask) == UART_WIRE_ROOM_MASK, "room_mask");
static_assert(offsetof(Uart_wire, room) == UART_WIRE_ROOM, "room");
static_assert(offsetof(Uart_wire, idle_mask) == UART_WIRE_IDLE_MASK, "idle_mask");
static_assert(offsetof(Uart_wire, idle) == UART_WIRE_IDLE, "idle");
static_assert(sizeof(Uart_wire) == UART_WIRE_SIZE, "Uart_wire");
static_assert(offsetof(Reset_wire, wdog) == RESET_WIRE_WDOG, "wdog");
static_assert(offsetof(Reset_wire, wdog_value) == RESET_WIRE_WDOG_VALUE,
              "wdog_value");
static_assert(offsetof(Reset_wire, rstc) == RESET_WIRE_RSTC, "rstc");
static_assert(offsetof(Reset_wire, rstc_clear) == RESET_WIRE_RSTC_CLEAR,
              "rstc_clear");
static_assert(offsetof(Reset_wire, rstc_set) == RESET_WIRE_RSTC_SET,
              "rstc_set");
static_assert(sizeof(Reset_wire) == RESET_WIRE_SIZE, "Reset_wire");

namespace {

bool wait_for(unsigned status, unsigned mask, unsigned value)
{
  for (unsigned n = 0; n < UART_WIRE_POLLS; ++n)
    if ((Qz::Mmio::read32(status) & mask) == value)
      return true;
  return false;
}

} // namespace

bool Uart_wire::send(unsigned char c) const
{
  if (!present() || !wait_for(status, room_mask, room))
    return false;
  Qz::Mmio::write32(data, c);
  return true;
}

void Uart_wire::drain() const
{
  if (present())
    wait_for(status, idle_mask, idle);
}

void Reset_wire::fire() const
{
  Qz::Mmio::write32(wdog, wdog_value);
  unsigned v = Qz::Mmio::read32(rstc);
  Qz::Mmio::write32(rstc, (v & ~rstc_clear) | rstc_set);
  for (;;)
    asm volatile ("" ::: "memory");
}

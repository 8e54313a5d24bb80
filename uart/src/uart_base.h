#pragma once
// The console device interface: everything above the hardware talks to the
// serial line through Qz::Uart. Drivers poll; the interrupt operations exist
// for software that takes interrupts, which the loader never does.

#include <stddef.h>

#include "io_regblock.h"
#include "poll_timeout_counter.h"

namespace Qz {

class Uart
{
public:
  typedef unsigned Transfer_mode;
  typedef unsigned Baud_rate;

  // Takes the register block (which must outlive the driver) and brings the
  // device up.
  virtual bool startup(Io_register_block const *regs) = 0;
  virtual ~Uart() = 0;
  virtual void shutdown() = 0;
  virtual bool change_mode(Transfer_mode m, Baud_rate r) = 0;
  // One received character, or -1 when none is waiting and blocking is
  // false. A blocking call waits without limit.
  virtual int get_char(bool blocking) const = 0;
  virtual int char_avail() const = 0;
  // Sends up to count bytes unchanged and returns how many were sent.
  virtual int write(char const *s, unsigned long count,
                    bool blocking) const = 0;
  virtual void irq_ack() {}
  virtual bool enable_rx_irq(bool enable) = 0;

  // Polls generic_write spends waiting for room for one byte before it
  // sends the byte regardless. A poll reads a device register, which takes
  // more than a nanosecond, so this waits over 3 ms: longer than a byte
  // takes to leave at 4800 baud, while a transmitter that never gets room
  // delays each byte instead of hanging the boot.
  enum : unsigned { Tx_room_polls = 3000000 };

  Transfer_mode mode() const { return _mode; }
  Baud_rate rate() const { return _rate; }

  // Drivers are built in storage the caller provides; there is no heap.
  void *operator new(size_t, void *p) noexcept { return p; }

protected:
  // No device access here: a driver is usable only after startup().
  constexpr Uart() : _mode(~0U), _rate(~0U), _regs(nullptr) {}

  // The transmit loop of every driver. Uart_driver supplies the public,
  // non-virtual tx_avail(), out_char(char) and wait_tx_done().
  template<typename Uart_driver>
  int generic_write(char const *s, unsigned long count, bool blocking) const;

  Transfer_mode _mode;
  Baud_rate _rate;
  Io_register_block const *_regs;
};

inline Uart::~Uart() {}

template<typename Uart_driver>
int Uart::generic_write(char const *s, unsigned long count,
                        bool blocking) const
{
  Uart_driver const *drv = static_cast<Uart_driver const *>(this);
  unsigned long c;
  for (c = 0; c < count; ++c)
    {
      if (!blocking && !drv->tx_avail())
        break;

      // A transmitter that never gets room must not hang the boot: after
      // the budget the byte goes out regardless.
      Poll_timeout_counter i(Tx_room_polls);
      while (i.test(!drv->tx_avail()))
        ;

      drv->out_char(s[c]);
    }

  if (blocking)
    drv->wait_tx_done();

  return c;
}

}

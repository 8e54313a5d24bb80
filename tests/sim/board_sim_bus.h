#pragma once
// The simulated bus behind Qz::Io_register_block_mmio on the host. Device
// models claim an address range; an access inside it goes to the model and
// is logged, any other access is plain memory (the host side of mmio.h).

#include <ostream>
#include <vector>

struct Mmio_access
{
  enum Kind { Read, Write };

  Kind kind;
  unsigned long addr;
  unsigned width;               // bytes
  unsigned long long value;

  bool operator == (Mmio_access const &o) const
  {
    return kind == o.kind && addr == o.addr && width == o.width
           && value == o.value;
  }
};

inline Mmio_access mmio_read(unsigned long addr, unsigned width,
                             unsigned long long value)
{ return Mmio_access{Mmio_access::Read, addr, width, value}; }

inline Mmio_access mmio_write(unsigned long addr, unsigned width,
                              unsigned long long value)
{ return Mmio_access{Mmio_access::Write, addr, width, value}; }

std::ostream &operator << (std::ostream &os, Mmio_access const &a);

// A memory-mapped device model. It attaches itself to the bus while it
// lives; offsets are relative to its base.
class Mmio_device
{
public:
  Mmio_device(unsigned long base, unsigned long size);
  virtual ~Mmio_device();
  Mmio_device(Mmio_device const &) = delete;
  Mmio_device &operator = (Mmio_device const &) = delete;

  unsigned long base() const { return _base; }
  bool claims(unsigned long addr) const
  { return addr >= _base && addr - _base < _size; }

  virtual unsigned long long read(unsigned long offset, unsigned width) = 0;
  // May throw (the watchdog model ends a reboot that way).
  virtual void write(unsigned long offset, unsigned width,
                     unsigned long long value) = 0;

private:
  unsigned long _base;
  unsigned long _size;
};

namespace Mmio_bus {

// Every access any device answered, in order.
std::vector<Mmio_access> const &log();
void clear_log();
// The accesses whose address lies in [base, base + size).
std::vector<Mmio_access> log_of(unsigned long base, unsigned long size);

}

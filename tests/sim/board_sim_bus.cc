/*
 * Routes each simulated register access by address: a claiming device model answers it and the
 * access is logged, otherwise the host memory at that address is used directly. Devices enter and
 * leave the shared list through their constructor and destructor. The log is shared by all devices
 * and grows until it is cleared.
 */
#include "board_sim_bus.h"

#include <algorithm>
#include <ios>

#include "mmio.h"

namespace {

// Created on first use, so a device that is itself a static object can register whatever the
// initialisation order.
std::vector<Mmio_device *> &devices()
{
  static std::vector<Mmio_device *> d;
  return d;
}

std::vector<Mmio_access> &access_log()
{
  static std::vector<Mmio_access> l;
  return l;
}

Mmio_device *device_at(unsigned long addr)
{
  // Where ranges overlap, the device attached first wins.
  for (Mmio_device *d : devices())
    if (d->claims(addr))
      return d;
  return nullptr;
}

}

std::ostream &operator << (std::ostream &os, Mmio_access const &a)
{
  // std::hex stays set on a stream, so the caller's flags are restored below. A 4-byte read prints
  // as "read32(0x10) = 0x1f".
  std::ios_base::fmtflags f = os.flags();
  os << (a.kind == Mmio_access::Read ? "read" : "write") << a.width * 8
     << "(0x" << std::hex << a.addr << ") = 0x" << a.value;
  os.flags(f);
  return os;
}

Mmio_device::Mmio_device(unsigned long base, unsigned long size)
: _base(base), _size(size)
{
  devices().push_back(this);
}

Mmio_device::~Mmio_device()
{
  auto &d = devices();
  d.erase(std::remove(d.begin(), d.end(), this), d.end());
}

namespace Mmio_bus {

std::vector<Mmio_access> const &log() { return access_log(); }

void clear_log() { access_log().clear(); }

std::vector<Mmio_access> log_of(unsigned long base, unsigned long size)
{
  std::vector<Mmio_access> r;
  // Subtracting avoids base + size, which could wrap at the top of the address space.
  for (Mmio_access const &a : access_log())
    if (a.addr >= base && a.addr - base < size)
      r.push_back(a);
  return r;
}

}

namespace {

// An access that no device claims is plain memory.
template<typename R>
R bus_read(unsigned long addr)
{
  Mmio_device *d = device_at(addr);
  if (!d)
    return *reinterpret_cast<R const volatile *>(addr);

  // The value is known only after the call, so a read that throws leaves no log entry.
  R value = static_cast<R>(d->read(addr - d->base(), sizeof(R)));
  access_log().push_back(mmio_read(addr, sizeof(R), value));
  return value;
}

template<typename R>
void bus_write(unsigned long addr, R value)
{
  Mmio_device *d = device_at(addr);
  if (!d)
    {
      *reinterpret_cast<R volatile *>(addr) = value;
      return;
    }

  // Logged first: a write that ends the run (a reset) still shows.
  access_log().push_back(mmio_write(addr, sizeof(R), value));
  d->write(addr - d->base(), sizeof(R), value);
}

}

namespace Qz { namespace Mmio {

unsigned char read8(unsigned long a) { return bus_read<unsigned char>(a); }
unsigned short read16(unsigned long a) { return bus_read<unsigned short>(a); }
unsigned int read32(unsigned long a) { return bus_read<unsigned int>(a); }

// The type of v selects the access width passed to the device and the log.
void write8(unsigned long a, unsigned char v) { bus_write(a, v); }
void write16(unsigned long a, unsigned short v) { bus_write(a, v); }
void write32(unsigned long a, unsigned int v) { bus_write(a, v); }

}}

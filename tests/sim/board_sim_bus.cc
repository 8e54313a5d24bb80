#include "board_sim_bus.h"

#include <algorithm>
#include <ios>

#include "mmio_sim.h"

namespace {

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
  for (Mmio_device *d : devices())
    if (d->claims(addr))
      return d;
  return nullptr;
}

}

std::ostream &operator << (std::ostream &os, Mmio_access const &a)
{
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
  for (Mmio_access const &a : access_log())
    if (a.addr >= base && a.addr - base < size)
      r.push_back(a);
  return r;
}

}

bool mmio_sim_read(unsigned long addr, unsigned width,
                   unsigned long long *value)
{
  Mmio_device *d = device_at(addr);
  if (!d)
    return false;

  *value = d->read(addr - d->base(), width);
  access_log().push_back(mmio_read(addr, width, *value));
  return true;
}

bool mmio_sim_write(unsigned long addr, unsigned width,
                    unsigned long long value)
{
  Mmio_device *d = device_at(addr);
  if (!d)
    return false;

  // Logged first: a write that ends the run (a reset) still shows.
  access_log().push_back(mmio_write(addr, width, value));
  d->write(addr - d->base(), width, value);
  return true;
}

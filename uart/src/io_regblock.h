#pragma once
// Register blocks: where a device's registers lie and how far apart they
// are. Drivers name registers by index and width only, so one driver serves
// the same device at any address and with any register spacing.

#include "mmio_sim.h"

namespace Qz {

class Io_register_block
{
public:
  virtual unsigned char read8(unsigned long reg) const = 0;
  virtual unsigned short read16(unsigned long reg) const = 0;
  virtual unsigned int read32(unsigned long reg) const = 0;
  virtual void write8(unsigned long reg, unsigned char value) const = 0;
  virtual void write16(unsigned long reg, unsigned short value) const = 0;
  virtual void write32(unsigned long reg, unsigned int value) const = 0;
  // The address at which register reg lies.
  virtual unsigned long addr(unsigned long reg) const = 0;
  // A pause between accesses, for devices that need one.
  virtual void delay() const = 0;
  virtual ~Io_register_block() {}

  // The width of T selects the access; only 1, 2 and 4 bytes exist.
  template<typename T>
  T read(unsigned long reg) const
  {
    static_assert(sizeof(T) == 1 || sizeof(T) == 2 || sizeof(T) == 4,
                  "register accesses are 8, 16 or 32 bits wide");
    if constexpr (sizeof(T) == 1)
      return static_cast<T>(read8(reg));
    else if constexpr (sizeof(T) == 2)
      return static_cast<T>(read16(reg));
    else
      return static_cast<T>(read32(reg));
  }

  template<typename T>
  void write(unsigned long reg, T value) const
  {
    static_assert(sizeof(T) == 1 || sizeof(T) == 2 || sizeof(T) == 4,
                  "register accesses are 8, 16 or 32 bits wide");
    if constexpr (sizeof(T) == 1)
      write8(reg, static_cast<unsigned char>(value));
    else if constexpr (sizeof(T) == 2)
      write16(reg, static_cast<unsigned short>(value));
    else
      write32(reg, static_cast<unsigned int>(value));
  }
};

// Memory-mapped registers: register reg lies at base + (reg << shift).
class Io_register_block_mmio : public Io_register_block
{
public:
  constexpr explicit Io_register_block_mmio(unsigned long base,
                                            unsigned char shift = 0)
  : _base(base), _shift(shift)
  {}

  unsigned char read8(unsigned long reg) const override
  { return _read<unsigned char>(reg); }
  unsigned short read16(unsigned long reg) const override
  { return _read<unsigned short>(reg); }
  unsigned int read32(unsigned long reg) const override
  { return _read<unsigned int>(reg); }

  void write8(unsigned long reg, unsigned char value) const override
  { _write<unsigned char>(reg, value); }
  void write16(unsigned long reg, unsigned short value) const override
  { _write<unsigned short>(reg, value); }
  void write32(unsigned long reg, unsigned int value) const override
  { _write<unsigned int>(reg, value); }

  unsigned long addr(unsigned long reg) const override
  { return _base + (reg << _shift); }

  // Memory-mapped registers need no pause.
  void delay() const override {}

private:
  // One volatile access of exactly the width of R: the compiler may neither
  // merge, split, repeat nor drop it.
  template<typename R>
  R _read(unsigned long reg) const
  {
#ifdef KELVARINE_HOST
    unsigned long long v;
    if (mmio_sim_read(addr(reg), sizeof(R), &v))
      return static_cast<R>(v);
#endif
    return *reinterpret_cast<R const volatile *>(addr(reg));
  }

  template<typename R>
  void _write(unsigned long reg, R val) const
  {
#ifdef KELVARINE_HOST
    if (mmio_sim_write(addr(reg), sizeof(R), val))
      return;
#endif
    *reinterpret_cast<R volatile *>(addr(reg)) = val;
  }

  unsigned long _base;
  unsigned char _shift;
};

}

#pragma once
// Register blocks: where a device's registers lie and how far apart they
// are. Drivers name registers by index and width only, so one driver serves
// the same device at any address and with any register spacing.

#include "mmio.h"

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
  { return Mmio::read8(_addr(reg)); }
  unsigned short read16(unsigned long reg) const override
  { return Mmio::read16(_addr(reg)); }
  unsigned int read32(unsigned long reg) const override
  { return Mmio::read32(_addr(reg)); }

  void write8(unsigned long reg, unsigned char value) const override
  { Mmio::write8(_addr(reg), value); }
  void write16(unsigned long reg, unsigned short value) const override
  { Mmio::write16(_addr(reg), value); }
  void write32(unsigned long reg, unsigned int value) const override
  { Mmio::write32(_addr(reg), value); }

  unsigned long addr(unsigned long reg) const override
  { return _addr(reg); }

  // Memory-mapped registers need no pause.
  void delay() const override {}

private:
  unsigned long _addr(unsigned long reg) const { return _base + (reg << _shift); }

  unsigned long _base;
  unsigned char _shift;
};

}

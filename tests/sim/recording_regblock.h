#pragma once
// A register block for host tests that records every access and answers
// reads from a script, so that a test can state "these accesses, in this
// order" as a table:
//
//   Recording_regblock regs;
//   regs.set(0x18, 0x90);                // FR reads 0x90 from now on
//   regs.queue(0x18, {0x08, 0x08});      // ...but the next two read 0x08
//   drv.startup(&regs);
//   EXPECT_EQ(regs.log, (Access_log{W32(0x30, 0x301), R32(0x18, 0x08), ...}));
//
// Reads of a register take the next value of its queue; with the queue
// empty they return the register's current value (0 unless set). Writes
// store the value as the register's current value (memory semantics), so a
// read-modify-write reads back what was written. A value is kept per
// register index, whatever the access width; reads return it truncated to
// the width.

#include <deque>
#include <functional>
#include <initializer_list>
#include <map>
#include <ostream>
#include <utility>
#include <vector>

#include "io_regblock.h"

struct Reg_access
{
  enum Kind { Read, Write, Delay };

  Kind kind;
  unsigned width;       // 8, 16 or 32; 0 for Delay
  unsigned long reg;
  unsigned value;       // value read or written

  bool operator==(Reg_access const &o) const
  {
    return kind == o.kind && width == o.width && reg == o.reg
           && value == o.value;
  }
  bool operator!=(Reg_access const &o) const { return !(*this == o); }
};

typedef std::vector<Reg_access> Access_log;

// Shorthands for tables of expected accesses.
inline Reg_access R8(unsigned long reg, unsigned v)
{ return {Reg_access::Read, 8, reg, v}; }
inline Reg_access W8(unsigned long reg, unsigned v)
{ return {Reg_access::Write, 8, reg, v}; }
inline Reg_access R16(unsigned long reg, unsigned v)
{ return {Reg_access::Read, 16, reg, v}; }
inline Reg_access W16(unsigned long reg, unsigned v)
{ return {Reg_access::Write, 16, reg, v}; }
inline Reg_access R32(unsigned long reg, unsigned v)
{ return {Reg_access::Read, 32, reg, v}; }
inline Reg_access W32(unsigned long reg, unsigned v)
{ return {Reg_access::Write, 32, reg, v}; }

// "R32(0x18)=0x90", "W8(3)=0x83", "delay": used by gtest in failure output.
std::ostream &operator<<(std::ostream &os, Reg_access const &a);

class Recording_regblock : public Qz::Io_register_block
{
public:
  // addr(reg) is base + (reg << shift), as for memory-mapped blocks; no
  // memory is ever touched.
  explicit Recording_regblock(unsigned long base = 0, unsigned char shift = 0)
  : _base(base), _shift(shift)
  {}

  // The register's current value.
  void set(unsigned long reg, unsigned value) { _value[reg] = value; }
  unsigned get(unsigned long reg) const;
  // Values returned by the next reads of reg, before its current value.
  void queue(unsigned long reg, std::initializer_list<unsigned> values);
  void queue(unsigned long reg, unsigned value, unsigned long times);

  // Optional device model: called after every write (the access is already
  // logged and the value stored), e.g. to let a write change other
  // registers or queue answers.
  std::function<void(Recording_regblock &, Reg_access const &)> on_write;

  // Accesses to reg of the given kind so far, counted whether or not they
  // are logged.
  unsigned long count(Reg_access::Kind kind, unsigned long reg) const;

  // Forgets the log and the counts; register values and queues stay.
  void clear_log() const
  {
    log.clear();
    _count.clear();
  }

  // Set to false for tests that poll millions of times and only need the
  // counts.
  bool record = true;

  unsigned char read8(unsigned long reg) const override;
  unsigned short read16(unsigned long reg) const override;
  unsigned int read32(unsigned long reg) const override;
  void write8(unsigned long reg, unsigned char value) const override;
  void write16(unsigned long reg, unsigned short value) const override;
  void write32(unsigned long reg, unsigned int value) const override;
  unsigned long addr(unsigned long reg) const override;
  void delay() const override;

  // Every access in call order. Mutable: the interface is const, like a
  // device whose registers change behind a const pointer.
  mutable Access_log log;

private:
  unsigned do_read(unsigned width, unsigned long reg) const;
  void do_write(unsigned width, unsigned long reg, unsigned value) const;
  void note(Reg_access const &a) const;

  unsigned long _base;
  unsigned char _shift;
  mutable std::map<unsigned long, unsigned> _value;
  mutable std::map<unsigned long, std::deque<unsigned>> _queue;
  mutable std::map<std::pair<int, unsigned long>, unsigned long> _count;
};

/*
 * Simulates a register block with three maps: current values, queued read answers and access
 * counts. The read and write methods of each width funnel into do_read() and do_write(), which
 * truncate the value and pass the access to note() for counting and optional logging.
 */
#include "recording_regblock.h"


std::ostream &operator<<(std::ostream &os, Reg_access const &a)
{
  if (a.kind == Reg_access::Delay)
    return os << "delay";
  std::ios_base::fmtflags f = os.flags();
  os << (a.kind == Reg_access::Read ? 'R' : 'W') << std::dec << a.width
     << "(0x" << std::hex << a.reg << ")=0x" << a.value;
  os.flags(f);
  return os;
}

unsigned Recording_regblock::get(unsigned long reg) const
{
  // A lookup with find() leaves the map unchanged, where operator[] would insert an entry.
  auto it = _value.find(reg);
  return it == _value.end() ? 0 : it->second;
}

void Recording_regblock::queue(unsigned long reg,
                               std::initializer_list<unsigned> values)
{
  auto &q = _queue[reg];
  q.insert(q.end(), values.begin(), values.end());
}

void Recording_regblock::queue(unsigned long reg, unsigned value,
                               unsigned long times)
{
  auto &q = _queue[reg];
  q.insert(q.end(), times, value);
}

unsigned long Recording_regblock::count(Reg_access::Kind kind,
                                        unsigned long reg) const
{
  auto it = _count.find({kind, reg});
  return it == _count.end() ? 0 : it->second;
}

void Recording_regblock::note(Reg_access const &a) const
{
  // Counting comes before the check of record, so count() works with logging off.
  ++_count[{a.kind, a.reg}];
  if (record)
    log.push_back(a);
}

static unsigned truncate(unsigned width, unsigned v)
{
  // Shifting a 32-bit value by 32 is undefined, hence the special case. For width 8 the mask is
  // 0xFF, so 0x190 becomes 0x90.
  return width == 32 ? v : v & ((1u << width) - 1);
}

unsigned Recording_regblock::do_read(unsigned width, unsigned long reg) const
{
  unsigned v;
  auto q = _queue.find(reg);
  if (q != _queue.end() && !q->second.empty())
    {
      v = q->second.front();
      q->second.pop_front();
    }
  else
    v = get(reg);
  v = truncate(width, v);
  note({Reg_access::Read, width, reg, v});
  return v;
}

void Recording_regblock::do_write(unsigned width, unsigned long reg,
                                  unsigned value) const
{
  Reg_access a{Reg_access::Write, width, reg, truncate(width, value)};
  note(a);
  _value[reg] = a.value;
  // Called last, so that registers the callback sets are not overwritten by this write.
  if (on_write)
    on_write(const_cast<Recording_regblock &>(*this), a);
}

unsigned char Recording_regblock::read8(unsigned long reg) const
{ return do_read(8, reg); }
unsigned short Recording_regblock::read16(unsigned long reg) const
{ return do_read(16, reg); }
unsigned int Recording_regblock::read32(unsigned long reg) const
{ return do_read(32, reg); }

void Recording_regblock::write8(unsigned long reg, unsigned char value) const
{ do_write(8, reg, value); }
void Recording_regblock::write16(unsigned long reg, unsigned short value) const
{ do_write(16, reg, value); }
void Recording_regblock::write32(unsigned long reg, unsigned int value) const
{ do_write(32, reg, value); }

unsigned long Recording_regblock::addr(unsigned long reg) const
{
  // With base 0x1000 and shift 2, register 3 is at 0x100C.
  return _base + (reg << _shift);
}

void Recording_regblock::delay() const
{
  note({Reg_access::Delay, 0, 0, 0});
}

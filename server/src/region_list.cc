// Region_list: a bounded, caller-provided array of regions kept in address
// order, with overlap, address-limit and size-limit checks.

#include "region.h"

#include <stdio.h>
#include <string.h>

#include "align.h"
#include "kassert.h"
#include "stop_notes.h"

namespace {

// Merging works on the machine's 32-bit address width, whatever the
// 64-bit bounds hold above it.
qz_addr_t page_up32(unsigned long long a)
{ return round_up<qz_addr_t>((qz_addr_t)a, Page_shift); }

qz_addr_t page_down32(unsigned long long a)
{ return round_down<qz_addr_t>((qz_addr_t)a, Page_shift); }

bool same_kind(Region const &a, Region const &b)
{
  // Names are compared by pointer: two modules may carry equal texts and
  // must still stay apart.
  return a.type() == b.type() && a.sub_type() == b.sub_type()
         && a.name() == b.name();
}

}

void
Region_list::init(Region *store, unsigned size, char const *name,
                  unsigned long long max_combined_size,
                  unsigned long long address_limit)
{
  _reg = _end = store;
  _max = store + size;
  _name = name;
  _max_combined_size = max_combined_size;
  _address_limit = address_limit;
  _combined_size = 0;
}

Region *
Region_list::find(Region const &o) const
{
  for (Region *r = _reg; r != _end; ++r)
    if (r->overlaps(o))
      return r;
  return 0;
}

Region *
Region_list::contains(Region const &o) const
{
  for (Region *r = _reg; r != _end; ++r)
    if (r->contains(o))
      return r;
  return 0;
}

unsigned long long
Region_list::find_free(Region const &search, unsigned long long size,
                       unsigned align) const
{
  unsigned long long start = search.begin();
  for (;;)
    {
      start = round_up(start, align);
      if (start + size - 1 > search.end())
        return 0;

      Region *used = find(Region::start_size(start, size));
      if (!used)
        return start;

      start = used->end() + 1;
    }
}

unsigned long long
Region_list::find_free_rev(Region const &search, unsigned long long size,
                           unsigned align) const
{
  unsigned long long last = search.end();
  for (;;)
    {
      // A start below address 0 would wrap to the top of the address space
      // and be reported as free.
      if (size > 0 && last < size - 1)
        return 0;

      unsigned long long start = round_down(last - size + 1, align);
      if (start < search.begin())
        return 0;

      Region *used = find(Region::start_size(start, size));
      if (!used)
        return start;

      // Nothing of the search lies below this entry (and its begin - 1
      // could wrap).
      if (used->begin() <= search.begin())
        return 0;
      last = used->begin() - 1;
    }
}

void
Region_list::add(Region const &region, bool may_overlap)
{
  Region r = region;

  if (r.invalid())
    {
      printf("  WARNING: trying to add invalid region to %s list.\n", _name);
      return;
    }

  if (r.begin() >= _address_limit)
    {
      printf("  Dropping '%s' region ", _name);
      r.print();
      printf(" due to %lld MB address limit\n", _address_limit >> 20);
      return;
    }

  if (r.end() >= _address_limit)
    {
      printf("  Limiting '%s' region ", _name);
      r.print();
      r.end(_address_limit - 1);
      printf(" to ");
      r.print();
      printf(" due to %lld MB address limit\n", _address_limit >> 20);
    }

  if (_combined_size >= _max_combined_size)
    {
      printf("  Dropping '%s' region ", _name);
      r.print();
      printf(" due to %lld MB size limit\n", _max_combined_size >> 20);
      return;
    }

  if (_combined_size + r.size() > _max_combined_size)
    {
      printf("  Limiting '%s' region ", _name);
      r.print();
      r.end(r.begin() + (_max_combined_size - _combined_size) - 1);
      printf(" to ");
      r.print();
      printf(" due to %lld MB size limit\n", _max_combined_size >> 20);
    }

  add_nolimitcheck(r, may_overlap);
}

// One-byte regions are stored like any other. The region list was once
// meant to drop them without a word, as indistinguishable from the probes
// that look up an address; but a module or segment of one byte is a real
// reservation: dropped, its page was told to the kernel as free RAM and
// later allocations could go over it.
void
Region_list::add_nolimitcheck(Region const &region, bool may_overlap)
{
  if (_end == _max)
    {
      optimize();
      if (_end == _max)
        panic("Kelvarine: %s: Region overflow\n", __func__);
    }

  Region *pos = _end;
  if (_reg != _end && (_end - 1)->end() >= region.begin())
    for (pos = _reg; pos->end() < region.begin(); ++pos)
      ;

  // The list is ordered, so the entry at the insertion point is the only
  // one the new region can reach into.
  if (pos != _end && !may_overlap && region.end() >= pos->begin())
    overlap_panic(region, *pos);

  memmove(pos + 1, pos, (_end - pos) * sizeof(Region));
  *pos = region;
  ++_end;
  _combined_size += region.size();
}

bool
Region_list::sub(Region const &r)
{
  Region *c = contains(r);
  if (!c)
    return false;

  if (c->begin() == r.begin())
    {
      if (c->end() == r.end())
        remove(c);
      else
        c->begin(r.end() + 1);
      return true;
    }

  if (c->end() == r.end())
    {
      c->end(r.begin() - 1);
      return true;
    }

  Region tail = *c;
  tail.begin(r.end() + 1);
  c->end(r.begin() - 1);
  add(tail, false);
  return true;
}

Region *
Region_list::remove(Region *r)
{
  memmove(r, r + 1, (_end - r - 1) * sizeof(Region));
  --_end;
  return r;
}

void
Region_list::optimize()
{
  Region *c = _reg;
  while (c != _end && c + 1 != _end)
    {
      Region *n = c + 1;
      if (same_kind(*c, *n)
          && page_up32(c->end()) >= page_down32(n->begin()))
        {
          // The cursor stays put so that a whole run collapses into it.
          c->end(n->end());
          remove(n);
        }
      else
        ++c;
    }
}

void
Region_list::dump() const
{
  printf("Regions of list '%s'\n", _name);

  // Lists that permit overlaps are not strictly sorted; print by selection
  // rather than reorder entries that other code may point at.
  unsigned long long mark = 0;
  unsigned count = _end - _reg;
  for (unsigned i = 0; i < count; ++i)
    {
      Region const *next = 0;
      for (Region const *r = _reg; r != _end; ++r)
        if (r->begin() >= mark && (!next || r->begin() < next->begin()))
          next = r;

      // Only entries sharing a begin can exhaust the selection early.
      if (!next)
        next = _reg + i;

      next->vprint();
      mark = next->begin() + 1;
    }
}

void Region_list::overlap_panic(Region const &region, Region const &existing) const
{
  note_region_overlap(region, existing);
  printf("  New region for list %s:\t", _name);
  region.vprint();
  printf("  overlaps with:         \t");
  existing.vprint();
  dump();
  panic("region overlap");
}

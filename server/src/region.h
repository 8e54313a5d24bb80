/*
 * Describes physical memory as address ranges with both ends inclusive, and keeps them in arrays
 * that never grow past the storage given to init. A list has to be initialised before use; add
 * then trims a region to the list's limits and inserts it in address order, and the find_free pair
 * searches the gaps between entries. The board code puts RAM into one list of Memory and the
 * reserved first page into the other.
 */
#pragma once
// Regions of physical memory, the bounded address-ordered region lists and
// the RAM allocator over the two global lists.

#include "types.h"

class Region
{
public:
  enum Type : short
  {
    // vprint() indexes its name table by these values, so a new type or a new order needs the same
    // change there.
    No_mem = 0, Kernel, Sigma0, Boot, Root, Arch, Ram, Info
  };

  enum Subtype_info
  {
    Info_acpi_rsdp = 0,
    Arch_acpi = 3,
    Arch_nvs = 4,
    Boot_temporary = 5,
    // Root memory in its final place for the kernel: roottask segments,
    // the relocated modules, the boot information.
    Root_final = 7,
  };

  Region() {}
  Region(unsigned long long addr);
  Region(const void *p);
  Region(unsigned long long begin, unsigned long long end,
         char const *name = 0, Type t = No_mem, short sub = 0);

  // The size must not be 0, which is asserted; begin 0x1000 with size 0x1000 gives the end 0x1fff.
  static Region start_size(unsigned long long begin, unsigned long size,
                           char const *name = 0, Type t = No_mem,
                           short sub = 0);
  static Region start_size(const void *p, unsigned long size,
                           char const *name = 0, Type t = No_mem,
                           short sub = 0);
  template<typename T>
  static Region array(const T *p, unsigned long n, char const *name = 0,
                      Type t = No_mem, short sub = 0)
  { return start_size(p, n * sizeof(T), name, t, sub); }

  unsigned long long begin() const { return _begin; }
  unsigned long long end() const { return _end; }
  unsigned long long size() const { return _end - _begin + 1; }
  char const *name() const { return _name; }
  Type type() const { return static_cast<Type>(_t); }
  short sub_type() const { return _s; }

  void name(char const *name) { _name = name; }
  void type(Type t) { _t = t; }
  void sub_type(short s) { _s = s; }
  void begin(unsigned long long b);
  void end(unsigned long long e);

  // True only when this region lies wholly below the other, so overlapping regions are unordered
  // both ways, which is what overlaps() tests.
  bool operator < (Region const &o) const { return _end < o._begin; }
  bool overlaps(Region const &o) const { return !(*this < o) && !(o < *this); }
  bool contains(Region const &o) const
  { return o._begin >= _begin && o._end <= _end; }
  // A region covering just byte 0 also counts as invalid, and add() drops it with a warning.
  bool invalid() const { return _begin == 0 && _end == 0; }

  void print() const;
  void vprint() const;

private:
  unsigned long long _begin, _end;
  // Only the pointer is kept, so the text must outlive the region; merging compares the pointers
  // too.
  char const *_name;
  short _t, _s;
};

// Prints the short form of a module name: the last 56 characters of its
// first word, or alt_name when name is null.
void print_module_name(char const *name, char const *alt_name);

class Region_list
{
public:
  void init(Region *store, unsigned size, char const *name,
            unsigned long long max_combined_size = ~0ULL,
            unsigned long long address_limit = ~0ULL);

  template<unsigned N>
  void init(Region (&store)[N], char const *name,
            unsigned long long max_combined_size = ~0ULL,
            unsigned long long address_limit = ~0ULL)
  { init(store, N, name, max_combined_size, address_limit); }

  Region *begin() const { return _reg; }
  Region *end() const { return _end; }
  char const *name() const { return _name; }

  Region *find(Region const &o) const;
  Region *contains(Region const &o) const;
  // The align argument is a power-of-two exponent, and 0 means nothing was found. A hit on a used
  // entry restarts the search just past its end.
  unsigned long long find_free(Region const &search, unsigned long long size,
                               unsigned align) const;
  // Works down from the top: with a search end of 0x8fff, size 0x1800 and align 12, the first try
  // is 0x7800 rounded down to 0x7000.
  unsigned long long find_free_rev(Region const &search,
                                   unsigned long long size,
                                   unsigned align) const;

  void add(Region const &region, bool may_overlap = false);
  // A full list is first merged by optimize(), which moves entries, and panics if that frees no
  // slot.
  void add_nolimitcheck(Region const &region, bool may_overlap = false);
  bool sub(Region const &r);
  // Returns the same pointer, which now refers to the following entry or equals end().
  Region *remove(Region *r);
  void optimize();
  void dump() const;
  // The report of a region that may not overlap an entry, then a panic.
  [[noreturn]] void overlap_panic(Region const &region,
                                  Region const &existing) const;

private:
  Region *_end;
  Region *_max;
  Region *_reg;
  char const *_name;
  unsigned long long _max_combined_size;
  unsigned long long _address_limit;
  unsigned long long _combined_size;
};

struct Memory
{
  Region_list *ram;
  Region_list *regions;

  unsigned long find_free_ram(unsigned long size, unsigned long min_addr = 0,
                              unsigned long max_addr = ~0UL,
                              unsigned align = 12) const;
  unsigned long find_free_ram_rev(unsigned long size,
                                  unsigned long min_addr = 0,
                                  unsigned long max_addr = ~0UL,
                                  unsigned align = 12) const;
};

// The two global lists and the allocator over them.
extern Region __regs[300];
extern Region __ram[32];
extern Region_list regions;
extern Region_list ram;
extern Memory *mem_manager;

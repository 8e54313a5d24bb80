// Region: bounds checks, printing, and the short form of module names.

#include "region.h"

#include <stdio.h>

#include "kassert.h"
#include "phys_mem.h"

// Module names are paths followed by arguments; a console line only has
// room for the tail of the path.
enum { Module_name_width = 56 };

Region::Region(unsigned long long addr)
: _begin(addr), _end(addr), _name(0), _t(No_mem), _s(0)
{}

Region::Region(const void *p)
: Region((unsigned long long)phys_addr(p))
{}

Region::Region(unsigned long long begin, unsigned long long end,
               char const *name, Type t, short sub)
: _begin(begin), _end(end), _name(name), _t(t), _s(sub)
{
  assert(_begin <= _end);
}

Region
Region::start_size(unsigned long long begin, unsigned long size,
                   char const *name, Type t, short sub)
{
  assert(size > 0);
  return Region(begin, begin + size - 1, name, t, sub);
}

Region
Region::start_size(const void *p, unsigned long size, char const *name,
                   Type t, short sub)
{
  return start_size((unsigned long long)phys_addr(p), size, name, t, sub);
}

// The new bound is stored before the check so that a failed assertion
// still leaves the offending value visible in the record.
void
Region::begin(unsigned long long b)
{
  _begin = b;
  assert(_begin <= _end);
}

void
Region::end(unsigned long long e)
{
  _end = e;
  assert(_begin <= _end);
}

void
Region::print() const
{
  printf("  [%9llx, %9llx] {%9llx}", _begin, _end, size());
}

void
Region::vprint() const
{
  // Indexed by Type; every entry six characters wide so the names that
  // follow line up.
  static char const *const type_names[] =
    { "Gap   ", "Kern  ", "Sigma0", "Boot  ", "Root  ", "Arch  ", "Ram   ",
      "Info  " };

  printf("  ");
  print();
  printf(" %s ", type_names[_t]);
  if (_name)
    {
      // A leading dot marks a name the loader gave itself, not a module.
      if (_name[0] == '.')
        printf("%s", _name + 1);
      else
        print_module_name(_name, "");
    }
  printf("\n");
}

void
print_module_name(char const *name, char const *alt_name)
{
  if (!name)
    {
      printf("%s", alt_name);
      return;
    }

  char const *c2 = name;
  while (*c2 && *c2 != ' ')
    ++c2;

  char const *c1 = c2 > name ? c2 - 1 : c2;
  while (c1 > name && c2 - c1 < Module_name_width)
    --c1;

  printf("%.*s", (int)(c2 - c1), c1);
}

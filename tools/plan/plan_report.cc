#include "plan_report.h"

#include <stdio.h>

#include "kip.h"
#include "plan_result.h"
#include "region.h"

using Qz::Kip::Mem_desc;

std::string size_text(unsigned long long bytes)
{
  char b[32];
  if (bytes >= (1ull << 20) / 10)
    snprintf(b, sizeof(b), "%.1f MiB", bytes / double(1 << 20));
  else
    snprintf(b, sizeof(b), "%.1f KiB", bytes / 1024.0);
  return b;
}

std::string hex(unsigned long long a)
{
  char b[24];
  snprintf(b, sizeof(b), "0x%08llx", a);
  return b;
}

namespace {

char const *desc_type_name(Mem_desc::Mem_type t)
{
  switch (t)
    {
    case Mem_desc::Conventional: return "Conventional";
    case Mem_desc::Reserved:     return "Reserved";
    case Mem_desc::Dedicated:    return "Dedicated";
    case Mem_desc::Shared:       return "Shared";
    case Mem_desc::Info:         return "Info";
    case Mem_desc::Bootloader:   return "Bootloader";
    case Mem_desc::Arch:         return "Arch";
    default:                     return "Undefined";
    }
}

void print_free(unsigned long long begin, unsigned long long end)
{
  Region(begin, end).print();
  printf(" free\n");
}

// One RAM entry: its regions in address order and the gaps between them.
void print_ram_entry(Region const &r)
{
  unsigned long long at = r.begin();
  for (Region const *u = regions.begin(); u != regions.end(); ++u)
    {
      if (!u->overlaps(r))
        continue;
      // A region that starts at or before `at` leaves no gap; the test also keeps begin - 1 from
      // wrapping at address 0.
      if (u->begin() > at)
        print_free(at, u->begin() - 1);
      u->vprint();
      if (u->end() >= at)
        at = u->end() + 1;
    }
  if (at && at <= r.end())
    print_free(at, r.end());
}

} // namespace

void print_plan_end(unsigned long kernel_entry, qz_kernel_info_t const *kip)
{
  printf("\nPlan: the loader enters the kernel at %08lx\n", kernel_entry);
  printf("Memory map:\n");
  for (Region const *r = ram.begin(); r != ram.end(); ++r)
    {
      printf("  RAM");
      r->print();
      printf("\n");
      print_ram_entry(*r);
    }

  Mem_desc const *md;
  unsigned n = written_descriptors(kip, &md);
  printf("KIP memory descriptors: %u of %u\n", n,
         (unsigned)(kip->mem_info & 0xffff));
  for (unsigned i = 0; i < n; ++i)
    printf("  md %3u: %08lx %08lx  [%08lx, %08lx] %s %u\n", i,
           (unsigned long)md[i]._l, (unsigned long)md[i]._h,
           (unsigned long)md[i].start(), (unsigned long)md[i].end(),
           desc_type_name(md[i].type()), md[i].sub_type());
}

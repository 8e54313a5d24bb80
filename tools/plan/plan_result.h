#pragma once
// What a plan found, as values: whether the loader enters the kernel (and
// where) or where and why it stops, the board's RAM, the regions and the
// KIP's memory descriptors. The image tool reads them from the result
// file, key=value lines (write_plan_result); the picture takes them as they
// are. The loader's console stays for the reader.

#include <string>

#include "region.h"

struct qz_kernel_info_t;
namespace Qz { namespace Kip { struct Mem_desc; } }

struct Plan_result
{
  enum End { Stopped, Entered };
  enum Why { Other, Overlap, No_room };

  End end = Stopped;
  unsigned long entry = 0;             // Entered: the kernel's entry
  Why why = Other;                     // Stopped: the reason, if known
  Region added, existing;              // Overlap: the new region, the entry
  unsigned long long modules_size = 0; // No_room: the modules, page-rounded,
  unsigned long modules_from = 0;      // and the module address
  qz_kernel_info_t const *kip = nullptr;
};

// The plan's values, as the loader's stop notes and the planner's board
// leave them.
extern Plan_result plan_result;

// The descriptors the loader wrote into the KIP: up to the first unused
// slot; *md is the first.
unsigned written_descriptors(qz_kernel_info_t const *kip,
                             Qz::Kip::Mem_desc const **md);

// Writes r and the present ram and regions lists (and the KIP's
// descriptors, if r has a KIP) to file; false (with errno) if it cannot be
// written. One key=value line each, numbers in C notation:
//   end=kernel and entry=ADDR, or end=stop and stop=overlap|no-room|other;
//   overlap.added=REGION and overlap.existing=REGION (an overlap);
//   modules.size=BYTES and modules.from=ADDR (no room for the modules);
//   ram=BEGIN END per RAM entry, region=REGION per region, md=LOW HIGH
//   per KIP descriptor; a REGION is BEGIN END TYPE NAME (bounds inclusive,
//   TYPE the number of its Region::Type).
bool write_plan_result(std::string const &file, Plan_result const &r);

#pragma once
// What a plan found, as values: whether the loader enters the kernel (and
// where) or where and why it stops, in its own words too, or why the
// planner refused the image; the board's RAM, the regions, the modules and
// the KIP's memory descriptors. The image tool reads them from the result
// file, key=value lines (write_plan_result); the picture takes them as they
// are. The loader's console stays for the reader.

#include <string>
#include <vector>

#include "region.h"

struct qz_kernel_info_t;
namespace Qz { namespace Kip { struct Mem_desc; } }

struct Plan_result
{
  // Too_large: the image reaches past the RAM the firmware gives the ARM;
  // the loader's code did not run.
  enum End { Stopped, Entered, Too_large };
  enum Why { Other, Overlap, No_room };

  struct Module { unsigned long long begin, end; std::string name; };

  End end = Stopped;
  unsigned long entry = 0;             // Entered: the kernel's entry
  Why why = Other;                     // Stopped: the reason, if known
  // Stopped: the loader's message where it stops (its panic's text), if it
  // gave one; Too_large: the planner's refusal.
  std::string message;
  Region added, existing;              // Overlap: the new region, the entry
  unsigned long long modules_size = 0; // No_room: the modules, page-rounded,
  unsigned long modules_from = 0;      // and the module address
  qz_kernel_info_t const *kip = nullptr;
  unsigned long long ram_end = 0;      // of the firmware's RAM from 0
  std::string loader_cmdline;          // as the image holds it, once read
  std::vector<Module> modules;         // where each lies at the end; the
                                       // name is its command line's first word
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
//   end=kernel and entry=ADDR, end=stop and stop=overlap|no-room|other, or
//   end=too-large; message=TEXT (the message, its line breaks as blanks);
//   overlap.added=REGION and overlap.existing=REGION (an overlap);
//   modules.size=BYTES and modules.from=ADDR (no room for the modules);
//   ram.end=ADDR; loader.cmdline=TEXT; ram=BEGIN END per RAM entry,
//   region=REGION per region, module=BEGIN END NAME per module, md=LOW
//   HIGH per KIP descriptor; a REGION is BEGIN END TYPE NAME, TYPE the
//   number of its Region::Type; bounds are inclusive.
bool write_plan_result(std::string const &file, Plan_result const &r);

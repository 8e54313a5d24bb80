#pragma once
// The sections of the kernel's report, in the order they are printed.

#include "mem_map.h"
#include "report.h"

// The counts at the kernel's first instructions: the generic timer's
// physical and virtual counts and the physical count again, with PMCR and
// the cycle counter, if the core has that timer, and the system timer's
// (CLO) on every core.
struct Entry_count
{
  bool read;
  qz_uint64_t cntpct;
  qz_uint32_t clo;
  qz_uint64_t cntvct;
  qz_uint64_t cntpct_after;
  qz_uint32_t pmcr, pmccntr;
};

void report_entry(Report &r, qz_uint32_t sp, qz_uint32_t cpsr, Entry_count const &c);
// Returns the boot information's address (the KIP's user_ptr).
qz_uint32_t report_kip(Report &r, Mem_map &map, qz_uint32_t midr);
void report_kopts(Report &r);
void report_mbi(Report &r, Mem_map const &map, qz_uint32_t mbi);
void report_segments(Report &r, Mem_map const &map);
void report_free_samples(Report &r, Mem_map const &map);

// Lists the byte ranges of a page that differ from its reference copy
// outside the ranges the loader may write; "none" if there are none.
void report_foreign_writes(Report &r, Key const &k,
                           unsigned char const volatile *page,
                           unsigned char const *reference, unsigned size,
                           bool (*may_change)(unsigned));

// The verifier kernel: reports everything the loader handed over, then
// resets the machine.

#include "checks.h"
#include "console.h"
#include "cpu.h"
#include "demo_report.h"
#include "kip_page.h"
#include "kopts_page.h"

namespace {

// A recognisable data segment with a zeroed tail, never written at run
// time, so its checksum is that of the file.
__attribute__((used)) char kernel_data[0x400] =
  "verifier kernel data segment: the loader copies it byte for byte";
__attribute__((used)) char kernel_zero[0x2400];

} // namespace

// Called by the entry code with what it sampled before any other work;
// `counted` tells whether the core has the generic timer, `cntpct`,
// `cntvct` and `cntpct_after` hold its counts in the order read. The system timer, whose place depends on the
// SoC, is read first thing here.
extern "C" [[noreturn]] void verifier_main(qz_uint32_t sp, qz_uint32_t cpsr,
                                           qz_uint64_t cntpct, qz_uint32_t counted,
                                           qz_uint64_t cntvct,
                                           qz_uint64_t cntpct_after,
                                           qz_uint32_t pmcr,
                                           qz_uint32_t pmccntr)
{
  qz_uint32_t midr = read_midr();
  Entry_count count{ counted != 0, cntpct, read_system_timer(midr), cntvct,
                     cntpct_after, pmcr, pmccntr };
  Console con = make_console(midr, kopts_page.opts.uart);
#ifdef KERNEL_DEMO
  demo_report(con, sp, cpsr, count, midr);
#else
  Report r(con);
  Mem_map map;

  r.begin();
  report_entry(r, sp, cpsr, count);
  r.text("console", con.kind() == Console::Pl011 ? "pl011" : "mini-uart");
  qz_uint32_t mbi = report_kip(r, map, midr);
  report_kopts(r);
  report_mbi(r, map, mbi);
  report_segments(r, map);
  report_free_samples(r, map);
  r.end();
#endif
  con.reset_machine();
}

// Entry state, stray writes into the kernel's pages, the options page.

#include "checks.h"
#include "cpu.h"
#include "kopts_page.h"

void report_entry(Report &r, qz_uint32_t sp, qz_uint32_t cpsr, Entry_count const &c)
{
  enum : qz_uint32_t
  {
    Cpsr_mode = 0x1f,
    Mode_hyp = 0x1a,
    Cpsr_aif = 0x1c0,           // asynchronous aborts, IRQ, FIQ masked
    Cpacr_cp10_cp11 = 0xf,      // after the shift: full access to both
    Fpexc_en_shift = 30,
    Ctlr_ci = 0x1004,           // the C and I bits of SCTLR and HSCTLR
    // SCTLR's M, CP15BEN, ITD, SED, WXN, UWXN, EE and TE: unknown unless
    // the core reset into PL1 or the loader set them.
    Sctlr_pl1_reset = 0x421801a1,
  };
  bool hyp = (cpsr & Cpsr_mode) == Mode_hyp;
  r.hex("entry.mode", cpsr & Cpsr_mode, 2);
  r.hex("entry.cpsr_aif", cpsr & Cpsr_aif, 3);
  r.hex("entry.sp", sp);
  qz_uint32_t fpu_access = (read_cpacr() >> 20) & Cpacr_cp10_cp11;
  r.hex("entry.cpacr_cp10_cp11", fpu_access, 1);
  if (fpu_access == Cpacr_cp10_cp11)
    r.hex("entry.fpexc_en", (read_fpexc() >> Fpexc_en_shift) & 1, 1);
  else
    r.text("entry.fpexc_en", "no-access");
  if (c.read)
    {
      r.hex("entry.cntpct", c.cntpct, 16);
      r.hex("entry.cntvct", c.cntvct, 16);
      r.hex("entry.cntpct_after", c.cntpct_after, 16);
      r.hex("entry.cntfrq", read_cntfrq());
      r.hex("entry.cntv_ctl", read_cntv_ctl(), 1);
      r.hex("entry.pmcr", c.pmcr);
      r.hex("entry.pmccntr", c.pmccntr);
    }
  else
    r.text("entry.cntpct", "none");
  r.hex("entry.clo", c.clo);
  r.hex("entry.ctlr_ci", read_ctlr(hyp) & Ctlr_ci, 4);
  if (!hyp)
    r.hex("entry.sctlr_pl1", read_ctlr(false) & Sctlr_pl1_reset);
  if (hyp)
    {
      r.hex("entry.hyp.hcr", read_hcr());
      r.hex("entry.hyp.hstr", read_hstr());
      r.hex("entry.hyp.hcptr", read_hcptr());
      r.hex("entry.hyp.hdcr", read_hdcr());
      r.hex("entry.hyp.cnthctl", read_cnthctl());
      r.hex("entry.hyp.cntvoff", read_cntvoff(), 16);
    }
}

// Lists the bytes that differ from the reference and may not change, as inclusive offset ranges:
// differences at 0x10, 0x11 and 0x20 print "010-011,020-020". Both pages must hold size bytes.
void report_foreign_writes(Report &r, Key const &k,
                           unsigned char const volatile *page,
                           unsigned char const *reference, unsigned size,
                           bool (*may_change)(unsigned))
{
  enum { Max_ranges = 8 };
  unsigned ranges = 0;
  r.put_raw(k.text());
  r.put_raw("=");
  // Ends after eight ranges, so a badly damaged page gives a bounded line that leaves out later
  // differences.
  for (unsigned o = 0; o < size && ranges < Max_ranges;)
    {
      if (may_change(o) || page[o] == reference[o])
        {
          ++o;
          continue;
        }
      unsigned first = o;
      // A byte that may change ends the range just as an equal one does, even if differences
      // continue behind it.
      while (o < size && !may_change(o) && page[o] != reference[o])
        ++o;
      r.put_raw(ranges++ ? "," : "");
      r.put_hex(first, 3);
      r.put_raw("-");
      r.put_hex(o - 1, 3);
    }
  r.put_raw(ranges ? "\n" : "none\n");
}

void report_kopts(Report &r)
{
  // Volatile, so that the values come from memory as the loader left it and not from the
  // initialiser the compiler knows.
  Qz_kernel_options::Options volatile &o = kopts_page.opts;
  r.hex("kopts.addr", qz_addr_t(&kopts_page));
  r.hex("kopts.magic", o.magic);
  r.hex("kopts.version", o.version);
  r.hex("kopts.flags", o.flags);
  r.hex("kopts.kmemsize", o.kmemsize);
  r.hex("kopts.tbuf_entries", o.tbuf_entries);
  r.hex("kopts.out_buf", o.out_buf);

  char cmd[sizeof(o.kdg_cmd)];
  for (unsigned i = 0; i < sizeof(cmd); ++i)
    cmd[i] = o.kdg_cmd[i];
  // Forces an end to the text; a command filling the whole field loses its last character here.
  cmd[sizeof(cmd) - 1] = 0;
  r.text("kopts.kdg_cmd", cmd, sizeof(cmd));

  r.hex("kopts.uart.variant", o.uart.variant, 2);
  r.hex("kopts.uart.base_baud", o.uart.base_baud);
  r.hex("kopts.uart.baud", o.uart.baud);
  r.hex("kopts.uart.irqno", o.uart.irqno, 4);
  r.hex("kopts.uart.reg_shift", o.uart.reg_shift, 2);
  r.hex("kopts.uart.access_type", o.uart.access_type, 2);
  r.hex("kopts.uart.base_address", o.uart.base_address, 16);
  r.hex("kopts.core_spin_addr", o.core_spin_addr, 16);
  report_foreign_writes(r, "kopts.foreign_writes",
                        reinterpret_cast<unsigned char const volatile *>(&kopts_page),
                        reinterpret_cast<unsigned char const *>(&kopts_reference),
                        Kopts_page_size, kopts_byte_may_change);
}

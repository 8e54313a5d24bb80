// What the ARM layer reads from the core's identification: the MIDR
// fields and properties (the same names serve the entry code), the
// Virtualization Extensions, and the barrier form each core gets.

#include <vector>

#include <gtest/gtest.h>

#include "arm_bits.h"
#include "cache.h"
#include "cpu.h"
#include "cpu_sim.h"

namespace {

TEST(Midr_decode, FieldsAndPropertiesOfCores)
{
  struct Case
  {
    char const *what;
    unsigned midr;
    unsigned implementer, variant, architecture, part, revision;
    unsigned named_part;   // the arm_bits.h name of the part, 0: none
    bool armv7, cpuid_scheme, feature_registers;
  };
  Case const cases[] = {
    { "ARM1176 r0p7 (BCM2835)", 0x410fb767, 0x41, 0, 0xf, 0xb76, 7,
      MIDR_PART_ARM1176, false, true, true },
    { "Cortex-A7 r0p5 (BCM2836)", 0x410fc075, 0x41, 0, 0xf, 0xc07, 5,
      MIDR_PART_CORTEX_A7, true, true, true },
    { "Cortex-A53 r0p4 (BCM2837)", 0x410fd034, 0x41, 0, 0xf, 0xd03, 4,
      MIDR_PART_CORTEX_A53, true, true, true },
    { "Cortex-A72 r0p3 (BCM2711)", 0x410fd083, 0x41, 0, 0xf, 0xd08, 3,
      MIDR_PART_CORTEX_A72, true, true, true },
    { "ARM11 MPCore r0p2", 0x410fb022, 0x41, 0, 0xf, 0xb02, 2,
      MIDR_PART_ARM11MPCORE, false, true, true },
    { "Cortex-A9 r2p10", 0x412fc09a, 0x41, 2, 0xf, 0xc09, 0xa, 0,
      true, true, true },
    { "ARM1136 r0p2 (architecture field ARMv6)", 0x4107b362, 0x41, 0, 7,
      0xb36, 2, 0, false, false, true },
    { "ARM926 (architecture field ARMv5TEJ)", 0x41069265, 0x41, 0, 6,
      0x926, 5, 0, false, false, false },
    { "every bit set", 0xffffffff, 0xff, 0xf, 0xf, 0xfff, 0xf, 0,
      false, true, true },
  };

  for (Case const &c : cases)
    {
      SCOPED_TRACE(c.what);
      EXPECT_EQ(Cpu::midr_implementer(c.midr), c.implementer);
      EXPECT_EQ(Cpu::midr_variant(c.midr), c.variant);
      EXPECT_EQ(Cpu::midr_architecture(c.midr), c.architecture);
      EXPECT_EQ(Cpu::midr_part(c.midr), c.part);
      EXPECT_EQ(Cpu::midr_revision(c.midr), c.revision);
      if (c.named_part)
        {
          EXPECT_EQ(c.part, c.named_part);
        }
      EXPECT_EQ(Cpu::is_armv7(c.midr), c.armv7);
      EXPECT_EQ(Cpu::has_cpuid_scheme(c.midr), c.cpuid_scheme);
      EXPECT_EQ(Cpu::has_feature_registers(c.midr), c.feature_registers);
    }
}

TEST(Midr_decode, VirtualizationExtensionsFromIdPfr1)
{
  struct Case
  {
    char const *what;
    unsigned midr, id_pfr1;
    bool virt;
  };
  Case const cases[] = {
    { "Cortex-A7 as built", 0x410fc075, 0x00011011, true },
    { "Cortex-A72 as built", 0x410fd083, 0x00011011, true },
    { "Cortex-A7 without the field", 0x410fc075, 0x00010011, false },
    { "ARM1176 as built", 0x410fb767, 0x00000011, false },
    { "highest value of the field", 0x410fc075, 0x0000f000, true },
    { "the bit above the field", 0x410fc075, 0x00010000, false },
    { "the bit below the field", 0x410fc075, 0x00000800, false },
    { "field set, but no CPUID scheme", 0x4107b362, 0x00001000, false },
  };

  for (Case const &c : cases)
    EXPECT_EQ(Cpu::has_virtualization_extensions(c.midr, c.id_pfr1), c.virt)
      << c.what;
}

// The barrier form per MIDR: the ARMv7 instructions on the Cortex-A
// series (part numbers 0xCxx, 0xDxx), the CP15 operations on the others.
// The entry code's barrier macro (crt0.S) tests the same bits of MIDR
// against the same two series.
TEST(Barrier_form, EachCoreGetsItsOwn)
{
  struct Case
  {
    char const *what;
    unsigned midr;
    Cpu_op::Kind dsb, isb;
  };
  Case const cases[] = {
    { "ARM1176 (ARMv6): CP15 only", 0x410fb767,
      Cpu_op::Dsb_cp15, Cpu_op::Isb_cp15 },
    { "ARM11 MPCore (ARMv6K): CP15 only", 0x410fb022,
      Cpu_op::Dsb_cp15, Cpu_op::Isb_cp15 },
    { "Cortex-A7", 0x410fc075, Cpu_op::Dsb_sy, Cpu_op::Isb_sy },
    { "Cortex-A9", 0x412fc09a, Cpu_op::Dsb_sy, Cpu_op::Isb_sy },
    // The CP15 forms are undefined here while SCTLR.CP15BEN is clear.
    { "Cortex-A53", 0x410fd034, Cpu_op::Dsb_sy, Cpu_op::Isb_sy },
    { "Cortex-A72", 0x410fd083, Cpu_op::Dsb_sy, Cpu_op::Isb_sy },
    { "ARM926 (ARMv5)", 0x41069265, Cpu_op::Dsb_cp15, Cpu_op::Isb_cp15 },
  };

  for (Case const &c : cases)
    {
      SCOPED_TRACE(c.what);
      cpu_sim.reset();
      cpu_sim.midr = c.midr;

      Barrier::dsb_system();
      Barrier::isb();
      EXPECT_EQ(cpu_sim.ops, (std::vector<Cpu_op>{ { c.dsb, 0, 0 },
                                                   { c.isb, 0, 0 } }));
    }
  cpu_sim.reset();
}

} // namespace

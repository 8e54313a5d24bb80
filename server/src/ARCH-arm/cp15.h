#pragma once
// CP15 register accesses for the target-only sources (*_hw.cc): one MRC or
// MCR each, in the operand order of the instruction.

#define CP15_READ(crn, opc1, crm, opc2)                                  \
  ({ unsigned v;                                                         \
     asm volatile ("mrc p15, " #opc1 ", %0, " #crn ", " #crm ", " #opc2  \
                   : "=r"(v));                                           \
     v; })

#define CP15_WRITE(crn, opc1, crm, opc2, value)                          \
  asm volatile ("mcr p15, " #opc1 ", %0, " #crn ", " #crm ", " #opc2     \
                : : "r"(value) : "memory")

#pragma once
// The simulated CPU of the host tests: the values the Cpu:: accessors
// return, and what hyp_to_svc() did.

struct Cpu_sim
{
  unsigned midr, ctr, tcmtr, tlbtr, mpidr, revidr;
  unsigned id_c1[8];
  unsigned id_c2[6];
  unsigned mode;
  unsigned hyp_to_svc_calls;

  // A Cortex-A7 (BCM2836) in SVC mode.
  void reset();
  // The identification of the boards' cores.
  void arm1176();
  void cortex_a7();
  void cortex_a53();
  void cortex_a72();
};

extern Cpu_sim cpu_sim;

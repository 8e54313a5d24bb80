#pragma once
// The firmware's side of the mailbox for the planner: the answers that a
// board's firmware gives to the loader's RAM and board queries, served
// through the register accesses of the mailbox block. Nothing else is a
// device on the host.

#include "types.h"

struct Firmware_answers
{
  qz_uint32_t arm_base, arm_size;   // the ARM's share of the first GiB
  qz_uint32_t revision;             // the board revision code
};

void set_firmware_answers(Firmware_answers const &a);
Firmware_answers const &firmware_answers();

#pragma once
// The boards a plan is made for: what their firmware reports.

#include <string>

#include "firmware_stand_in.h"

// A board by the emulator's machine name (raspi0, raspi1ap, raspi2b,
// raspi3b, raspi3ap, raspi4b), or a board revision code as the firmware
// reports it (0xa03111 for a Pi 4B with 1 GiB, say); ram_size, unless 0,
// replaces the ARM's share of the first GiB (a real board's gpu_mem split).
// False for a name that is neither.
bool board_answers(std::string const &board, unsigned long ram_size,
                   Firmware_answers *out);

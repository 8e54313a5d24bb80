#pragma once
// The boards a plan is made for: what their firmware reports.

#include <string>

#include "firmware_stand_in.h"

// A board by the emulator's machine name (raspi0, raspi1ap, raspi2b,
// raspi3b, raspi3ap, raspi4b), or a board revision code in hex as the firmware
// reports it (a03111 for a Pi 4B with 1 GiB, say), which must decode to a
// known board; ram_size, unless 0, replaces the ARM's share of the first
// GiB (a real board's gpu_mem split) and must lie within the board's
// memory there. False, with the reason in *why, for anything else.
bool board_answers(std::string const &board, unsigned long ram_size,
                   Firmware_answers *out, std::string *why);

// The MIDR of the boot CPU of the board with this revision code (that of
// its SoC's core), for the entry code's rules that go by MIDR.
unsigned board_midr(qz_uint32_t revision);

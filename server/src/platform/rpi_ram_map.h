#pragma once
// The RAM map of a Raspberry Pi from the firmware's two answers: the ARM's
// share of the first GiB and the board revision code, which tells the RAM
// above it. Without device access, so that the image tool's planner builds
// the same map on the host.

class Mbox_boardrev;

// Adds the board's RAM to the RAM list, the ARM's share of the first GiB
// being [arm_begin, arm_end], and reserves the first page.
void add_firmware_ram_map(unsigned long long arm_begin,
                          unsigned long long arm_end,
                          Mbox_boardrev const &board);

// The board lines of the boot console.
void print_board(Mbox_boardrev const &b);

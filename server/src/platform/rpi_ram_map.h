#pragma once
// The RAM map of a Raspberry Pi from the firmware's two answers: the ARM's
// share of the first GiB and the board revision code, which tells the RAM
// above it. Only through the mailbox, so that the image tool's planner
// builds the same map on the host against its stand-in firmware.

#include "types.h"

// What a firmware without a gpu_mem setting keeps for the VideoCore at the
// top of the RAM in the first GiB, by the board's RAM: 76 MiB on boards
// with 1 GiB or more, 64 MiB below.
inline unsigned rpi_vc_default_share_mb(unsigned board_ram_mb)
{
  return board_ram_mb >= 1024 ? 76 : 64;
}

// Asks the firmware of the SoC with its peripherals at peripheral_base,
// adds the board's RAM to the RAM list, reserves the first page and prints
// the board lines. A failed or unusable RAM answer gives a fallback map,
// said so on the console; the RAM above the first GiB comes only from a
// successful board query.
void map_ram_from_firmware(qz_addr_t peripheral_base);

#include "boards.h"

#include <stdlib.h>


namespace {

struct Emulated_board
{
  char const *name;
  qz_uint32_t revision, arm_size;
};

// The revision codes and ARM memory of the emulator's machines: the whole
// board RAM of 1 GiB or 512 MiB less the VideoCore's 64 MiB, on the Pi 4
// (2 GiB, the rest above the first GiB from its code) the first GiB less
// 64 MiB as its emulated firmware reports it.
Emulated_board const emulated[] = {
  { "raspi0",   0x00920092, 0x1C000000 },
  { "raspi1ap", 0x00900021, 0x1C000000 },
  { "raspi2b",  0x00a21041, 0x3C000000 },
  { "raspi3b",  0x00a02082, 0x3C000000 },
  { "raspi3ap", 0x009020e0, 0x1C000000 },
  { "raspi4b",  0x00b03115, 0x3C000000 },
};

// A real board's default split: the firmware keeps 64 MiB of the first GiB
// (76 MiB on a Pi 4) for the VideoCore.
qz_uint32_t default_arm_size(qz_uint32_t revision)
{
  bool new_style = revision & (1u << 23);
  unsigned mem_code = (revision >> 20) & 7;
  unsigned processor = (revision >> 12) & 0xf;
  unsigned long long mb = new_style ? 256ULL << mem_code : 512;
  if (mb > 1024)
    mb = 1024;
  unsigned gpu_mb = new_style && processor == 3 ? 76 : 64;
  return (qz_uint32_t)((mb - gpu_mb) << 20);
}

} // namespace

bool board_answers(std::string const &board, unsigned long ram_size,
                   Firmware_answers *out)
{
  out->arm_base = 0;
  bool found = false;
  for (Emulated_board const &e : emulated)
    if (board == e.name)
      {
        out->revision = e.revision;
        out->arm_size = e.arm_size;
        found = true;
      }
  if (!found)
    {
      char *end = 0;
      unsigned long code = strtoul(board.c_str(), &end, 16);
      if (board.empty() || *end || code > 0xffffffffUL)
        return false;
      out->revision = code;
      out->arm_size = default_arm_size(code);
    }
  if (ram_size)
    out->arm_size = ram_size;
  return true;
}

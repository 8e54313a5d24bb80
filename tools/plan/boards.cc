#include "boards.h"

#include <ctype.h>
#include <stdlib.h>
#include <string.h>

#include "rpi_mbox.h"
#include "rpi_ram_map.h"
#include "rpi_socs.h"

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

// A revision code decoded as the loader decodes the firmware's answer.
struct Revision : Mbox_boardrev
{
  explicit Revision(qz_uint32_t code) : Mbox_boardrev(0) { set_value(0, code); }

  // The board's RAM in the first GiB, in MiB.
  unsigned low_mb() const
  { return memory_size_mb() < 1024 ? memory_size_mb() : 1024; }
};

// A real board's default split: the firmware keeps the VideoCore's default
// share of the first GiB.
qz_uint32_t default_arm_size(Revision const &r)
{
  unsigned gpu_mb = rpi_vc_default_share_mb(r.memory_size_mb());
  return (qz_uint32_t)((r.low_mb() - gpu_mb) << 20);
}

std::string machine_names()
{
  std::string names;
  for (Emulated_board const &e : emulated)
    names += std::string(names.empty() ? "" : ", ") + e.name;
  return names;
}

// A hex number of at most 32 bits, with or without 0x.
bool parse_revision(std::string s, qz_uint32_t *code, std::string *why)
{
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X'))
    s = s.substr(2);
  for (char c : s)
    if (!isxdigit((unsigned char)c))
      return false;
  size_t first = s.find_first_not_of('0');
  if (s.empty())
    return false;
  if (first != std::string::npos && s.size() - first > 8)
    {
      *why = "is wider than 32 bits";
      return false;
    }
  *code = (qz_uint32_t)strtoul(s.c_str(), 0, 16);
  return true;
}

std::string size_text(unsigned long bytes)
{
  if (bytes % (1UL << 20) == 0)
    return std::to_string(bytes >> 20) + " MiB";
  return std::to_string(bytes) + " bytes";
}

} // namespace

bool board_answers(std::string const &board, unsigned long ram_size,
                   Firmware_answers *out, std::string *why)
{
  out->arm_base = 0;
  Emulated_board const *machine = 0;
  for (Emulated_board const &e : emulated)
    if (board == e.name)
      machine = &e;

  qz_uint32_t code = 0;
  std::string wide;
  if (machine)
    code = machine->revision;
  else if (!parse_revision(board, &code, &wide))
    {
      *why = wide.empty()
             ? "unknown board '" + board + "': BOARD is one of the "
               "emulator's machines (" + machine_names() + ") or a board "
               "revision code in hex as the firmware reports it (a21041, "
               "c03112, ...)"
             : "board revision code '" + board + "' " + wide;
      return false;
    }
  Revision rev(code);
  if (!rev.known())
    {
      *why = "board revision code '" + board + "' is no known board ("
             + (rev.new_flag()
                ? std::string("model ") + rev.type_str() + ", SoC "
                  + rev.processor_str() + ", memory code "
                  + std::to_string(rev.memory())
                : std::string("an old-style code, model ") + rev.type_str())
             + ")";
      return false;
    }
  if (ram_size > (unsigned long)rev.low_mb() << 20)
    {
      *why = "--ram " + size_text(ram_size) + " is more than the board's "
             + std::to_string(rev.low_mb()) + " MiB"
             + (rev.memory_size_mb() > 1024 ? " in its first GiB" : "");
      return false;
    }
  out->revision = code;
  out->arm_size = machine ? machine->arm_size : default_arm_size(rev);
  if (ram_size)
    out->arm_size = ram_size;
  return true;
}

unsigned board_midr(qz_uint32_t revision)
{
  // BCM2835 to BCM2711, by the SoC field of a new-style code.
  static unsigned const part[] = { RPI_BCM2835_MIDR_PART, RPI_BCM2836_MIDR_PART,
                                   RPI_BCM2837_MIDR_PART,
                                   RPI_BCM2711_MIDR_PART };
  Revision rev(revision);
  unsigned soc = rev.new_flag() ? rev.processor() : 0;
  // An ARM core of the CPUID scheme, revision 0.
  return MIDR_IMPLEMENTER_ARM << MIDR_IMPLEMENTER_SHIFT
         | MIDR_ARCH_CPUID << MIDR_ARCH_SHIFT
         | (soc < sizeof(part) / sizeof(part[0]) ? part[soc] : part[0])
           << MIDR_PART_SHIFT;
}

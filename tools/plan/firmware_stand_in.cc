// Register accesses and cache maintenance on the host: the mailbox block
// answers every property message at once; the caches are the host's.

#include "firmware_stand_in.h"

#include "cache.h"
#include "mmio.h"
#include "rpi_mbox.h"

namespace {

Firmware_answers answers;
qz_uint32_t last_message;   // what was written to the mailbox, channel included

// The tags the loader asks for; any other is refused.
void answer(qz_uint32_t *m)
{
  switch (m[Mbox_gen::W_tag])
    {
    case Mbox_armmem::Tag_get_arm_memory:
      m[Mbox_gen::W_value0] = answers.arm_base;
      m[Mbox_gen::W_value1] = answers.arm_size;
      m[Mbox_gen::W_input_buffer_size] = Mbox_gen::Tag_response | 8;
      break;
    case Mbox_boardrev::Tag_get_board_revision:
      m[Mbox_gen::W_value0] = answers.revision;
      m[Mbox_gen::W_input_buffer_size] = Mbox_gen::Tag_response | 4;
      break;
    default:
      return;
    }
  m[Mbox_gen::W_cmd_and_response] = Mbox_gen::Code_request_successful;
}

// The register offset inside the mailbox block (at 0xB880, 64-byte aligned).
unsigned long reg(unsigned long addr) { return addr & 0x3f; }

} // namespace

void set_firmware_answers(Firmware_answers const &a) { answers = a; }
Firmware_answers const &firmware_answers() { return answers; }

namespace Qz { namespace Mmio {

unsigned char read8(unsigned long) { return 0; }
unsigned short read16(unsigned long) { return 0; }
unsigned int read32(unsigned long addr)
{
  // Never empty; the read register gives back the answered message.
  return reg(addr) == Mbox_gen::Mbox0_read ? last_message : 0;
}

void write8(unsigned long, unsigned char) {}
void write16(unsigned long, unsigned short) {}
void write32(unsigned long addr, unsigned int value)
{
  if (reg(addr) != Mbox_gen::Mbox1_write)
    return;
  last_message = value;
  answer(reinterpret_cast<qz_uint32_t *>(value & ~0xfUL));
}

}}

namespace Cache { namespace Data {
void clean(unsigned long) {}
void inv(unsigned long) {}
}}

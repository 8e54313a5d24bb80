// Waking the parked cores through their mailboxes.

#include "rpi_arm_local.h"

#include "io_regblock.h"
#include "rpi_socs.h"
#include "rpi_systimer.h"

namespace {

enum : unsigned long
{
  Mbox_int_ctl = 0x50,   // + 4 per core: bits 0-3 the mailboxes' IRQ
  Mbox_set = 0x80,       // + 16 per core, + 4 per mailbox: write-set
  Mbox_clr = 0xc0,       // the same: write-clear
  Core_stride = 0x10,
};

enum : unsigned { First_core = 1, Cores = 4, Mbox0_irq = 1, Wake = 1 };

} // namespace

qz_addr_t rpi_arm_local_base(unsigned rpi_ver)
{
  switch (rpi_ver)
    {
    case 1: return RPI_BCM2835_ARM_LOCAL;
    case 2: return RPI_BCM2836_ARM_LOCAL;
    case 3: return RPI_BCM2837_ARM_LOCAL;
    default: return RPI_BCM2711_ARM_LOCAL;
    }
}

void rpi_wake_cores(qz_addr_t local_base, qz_addr_t soc_base,
                    unsigned (*released)(), qz_uint32_t wait_us)
{
  Qz::Io_register_block_mmio l(local_base);
  unsigned ctl[Cores];
  unsigned all = 0;
  for (unsigned c = First_core; c < Cores; ++c)
    {
      ctl[c] = l.read<unsigned int>(Mbox_int_ctl + 4 * c);
      l.write<unsigned int>(Mbox_int_ctl + 4 * c, ctl[c] | Mbox0_irq);
      l.write<unsigned int>(Mbox_set + Core_stride * c, Wake);
      all |= 1u << c;
    }

  Systimer_deadline d(soc_base, wait_us);
  while ((released() & all) != all && !d.passed())
    ;

  for (unsigned c = First_core; c < Cores; ++c)
    {
      l.write<unsigned int>(Mbox_clr + Core_stride * c, Wake);
      l.write<unsigned int>(Mbox_int_ctl + 4 * c, ctl[c]);
    }
}

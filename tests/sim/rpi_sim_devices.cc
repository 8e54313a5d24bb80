#include "rpi_sim_devices.h"


#include "test_platform.h"

namespace {

unsigned char pop(std::deque<unsigned char> &q)
{
  if (q.empty())
    return 0;
  unsigned char c = q.front();
  q.pop_front();
  return c;
}

}

unsigned long long Mini_uart_sim::read(unsigned long offset, unsigned)
{
  if (offset == Aux_enables)
    return enables;
  // Until the enable bit is set the UART registers read 0, and write() below drops writes to them.
  if (offset < Mu_first || !(enables & Enable_mini_uart))
    return 0;
  return read_uart((offset - Mu_first) / 4);
}

void Mini_uart_sim::write(unsigned long offset, unsigned,
                          unsigned long long value)
{
  if (offset == Aux_enables)
    enables = value;
  else if (offset >= Mu_first && (enables & Enable_mini_uart))
    write_uart((offset - Mu_first) / 4, value);
}

unsigned long long Mini_uart_sim::read_uart(unsigned reg)
{
  bool dlab = lcr & Lcr_dlab;
  unsigned tx_idle = cntl & Cntl_tx ? Lsr_thre | Lsr_tsre : 0;
  switch (reg)
    {
    case 0: return dlab ? dll : pop(rx);
    case 1: return dlab ? dlm : ier;
    case 2: return (fcr & 1) ? 0xC1 : 0x01;   // no interrupt pending
    case 3: return lcr;
    case 4: return mcr;
    case 5:
      if (busy_reads && tx_idle)
        {
          --busy_reads;
          tx_idle = Lsr_thre;
        }
      return tx_idle | (rx.empty() ? 0 : Lsr_dr);
    case 6: return 0;
    case 7: return scr;
    case Mu_cntl: return cntl;
    default: return 0;
    }
}

void Mini_uart_sim::write_uart(unsigned reg, unsigned char v)
{
  bool dlab = lcr & Lcr_dlab;
  switch (reg)
    {
    case 0:
      // A byte written while the transmitter is off is lost.
      if (dlab)
        dll = v;
      else if (cntl & Cntl_tx)
        tx += char(v);
      break;
    case 1: if (dlab) dlm = v; else ier = v; break;
    case 2: fcr = v; break;
    case 3: lcr = v; break;
    case 4: mcr = v; break;
    case 7: scr = v; break;
    case Mu_cntl: cntl = v; break;
    default: break;   // LSR, MSR, STAT are read-only
    }
}

Gpio_sim::Gpio_sim(unsigned long peripheral_base, bool is_bcm2711)
: Mmio_device(peripheral_base + 0x200000, 0xF4), bcm2711(is_bcm2711)
{
  for (Pull &p : pulls)
    p = Down;
}

namespace {

// By GPPUD value and by BCM2711 code (Pull's own values); 3 is reserved.
Gpio_sim::Pull const gppud_pull[4] =
  { Gpio_sim::None, Gpio_sim::Down, Gpio_sim::Up, Gpio_sim::None };
Gpio_sim::Pull const pup_pdn_pull[4] =
  { Gpio_sim::None, Gpio_sim::Up, Gpio_sim::Down, Gpio_sim::None };

}

unsigned long long Gpio_sim::read(unsigned long offset, unsigned)
{
  if (offset / 4 < 6)
    return fsel[offset / 4];
  if (!bcm2711 && offset == Gppud)
    return gppud;
  if (bcm2711 && offset >= Pup_pdn_cntrl0)
    {
      // Each register holds 16 pins at two bits each: the second one starts at pin 16, so pin 18
      // is in bits 5:4.
      unsigned first = (offset - Pup_pdn_cntrl0) / 4 * 16, v = 0;
      for (unsigned i = 0; i < 16 && first + i < Pins; ++i)
        v |= unsigned(pulls[first + i]) << (2 * i);
      return v;
    }
  return 0;
}

void Gpio_sim::write(unsigned long offset, unsigned, unsigned long long value)
{
  if (offset / 4 < 6)
    fsel[offset / 4] = value;
  else if (!bcm2711 && offset == Gppud)
    gppud = value & 3;
  else if (!bcm2711 && (offset == Gppudclk0 || offset == Gppudclk1))
    {
      // The pull last written to GPPUD goes to the pins whose clock bit is 1, and the others keep
      // theirs. Bit 1 of Gppudclk1 is pin 33.
      unsigned first = offset == Gppudclk0 ? 0 : 32;
      for (unsigned i = 0; i < 32 && first + i < Pins; ++i)
        if (value >> i & 1)
          pulls[first + i] = gppud_pull[gppud];
    }
  else if (bcm2711 && offset >= Pup_pdn_cntrl0)
    {
      unsigned first = (offset - Pup_pdn_cntrl0) / 4 * 16;
      // Unlike the clocked scheme above, one write sets all the pins of its register.
      for (unsigned i = 0; i < 16 && first + i < Pins; ++i)
        pulls[first + i] = pup_pdn_pull[value >> (2 * i) & 3];
    }
}

unsigned long long Systimer_sim::read(unsigned long offset, unsigned)
{
  if (offset != Clo)
    return 0;
  unsigned now = clo;
  // Time passes only through these reads: with clo 100 and step 10, two reads return 100 and 110.
  clo += step;
  return now;
}

unsigned long long Pl011_sim::read(unsigned long offset, unsigned)
{
  switch (offset)
    {
    case Dr: return pop(rx);
    case Fr:
      {
        unsigned busy = busy_reads ? Fr_busy : 0;
        busy_reads -= busy_reads != 0;
        return (rx.empty() ? Fr_rxfe : 0) | busy;
      }
    default: return _regs[offset / 4];
    }
}

void Pl011_sim::write(unsigned long offset, unsigned,
                      unsigned long long value)
{
  if (offset == Dr)
    tx += char(value);
  else
    _regs[offset / 4] = value;
}

unsigned long long Vc_mailbox_sim::read(unsigned long offset, unsigned)
{
  switch (offset)
    {
    case Mbox0_status:
      // After a request the answer stays hidden for busy_polls status reads: with 2, the first two
      // say empty and the third shows it.
      if (_busy_left)
        {
          --_busy_left;
          return Mbox_empty;
        }
      return answers.empty() ? unsigned(Mbox_empty) : 0u;
    case Mbox0_read:
      {
        if (answers.empty())
          return 0;
        unsigned w = answers.front();
        answers.pop_front();
        return w;
      }
    case Mbox1_status:
      // The value ~0u keeps the mailbox full for good; otherwise the first full_polls reads after
      // a request say full.
      if (full_polls == ~0u || _full_seen < full_polls)
        {
          ++_full_seen;
          return Mbox_full;
        }
      return 0;
    default:
      return 0;
    }
}

void Vc_mailbox_sim::write(unsigned long offset, unsigned,
                           unsigned long long value)
{
  if (offset != Mbox1_write)
    return;

  unsigned word = value;
  // The low four bits are the channel and the rest is used directly as a host pointer, so the
  // buffer must be 16-byte aligned, below 4 GiB and at least eight words long.
  unsigned *msg = reinterpret_cast<unsigned *>(word & ~0xFUL);
  Request r{word, {}};
  // Copied before answer() changes the buffer, so requests keeps the message as it was sent.
  for (unsigned i = 0; i < 8; ++i)
    r.msg[i] = msg[i];
  requests.push_back(r);
  _full_seen = 0;
  if (mode == Mode::Silent)
    return;

  if (mode == Mode::Foreign_first)
    {
      // An answer to a message of another channel at another address.
      unsigned foreign = ((word & ~0xFU) + 0x1000) | 9;
      foreign_answers.push_back(foreign);
      answers.push_back(foreign);
    }

  // Only the property channel carries tag messages.
  if ((word & 0xF) == 8)
    answer(msg);
  answers.push_back(word);
  _busy_left = busy_polls;
}

void Vc_mailbox_sim::answer(unsigned *msg)
{
  // A faulty_tag of 0 selects all tags.
  bool faulty = !faulty_tag || msg[2] == faulty_tag;
  // Accepts only messages of 32 bytes whose value buffer has room for at least 8.
  if ((mode == Mode::Fail && faulty) || msg[0] != 32 || msg[3] < 8)
    {
      msg[1] = Code_error;
      return;
    }

  unsigned length = 8;
  switch (msg[2])
    {
    case Tag_arm_memory:
      msg[5] = ram_base;
      msg[6] = ram_size;
      break;
    case Tag_board_revision:
      msg[5] = board_rev;
      length = 4;
      break;
    case Tag_clock_rate:
      msg[6] = msg[5] == Clock_uart ? uart_clock
               : msg[5] == Clock_core ? core_clock : 0;
      break;
    default:
      msg[1] = Code_error;
      return;
    }
  // Bit 31 marks a response and the low bits give its length, so a board revision answers
  // 0x80000004. A test can replace this word while the overall code still says success.
  msg[4] = tag_answer_set && faulty ? tag_answer : 0x80000000 | length;
  msg[1] = Code_success;
}

unsigned long long Pm_watchdog_sim::read(unsigned long offset, unsigned)
{
  switch (offset)
    {
    case Rstc: return rstc;
    case Wdog: return wdog;
    default: return 0;
    }
}

void Pm_watchdog_sim::write(unsigned long offset, unsigned,
                            unsigned long long value)
{
  switch (offset)
    {
    case Wdog:
      wdog = value;
      break;
    case Rstc:
      rstc = value;
      // A reset does not return on hardware, so the exception leaves the caller instead; rstc is
      // stored first and can still be checked.
      throw Reboot_called();
    default:
      break;
    }
}

#include "board_memory.h"

#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include "phys_mem.h"

namespace {

enum : unsigned long { Host_page = 0x1000 };

// The board addresses at the top of the 32-bit space, from guard_first()
// on, wrap around to the host memory right below the window: reserved
// there, never accessible (the guard), so that a pointer to them is formed
// and compared as on the board and faults only where it is read or
// written. As much of that top as the host leaves room for.
unsigned long long guard_size;
char *window;

unsigned long long guard_first() { return (1ULL << 32) - guard_size; }

[[noreturn]] void outside(char const *what, unsigned long long addr)
{
  char msg[200];
  int n = snprintf(msg, sizeof(msg),
                   "\nkelvarine-plan: the loader's code %s board address "
                   "%#llx, which the plan does not hold (neither RAM nor "
                   "the image)\n", what, addr);
  // The plan so far first; the process ends here in any case.
  fflush(stdout);
  if (n > 0)
    write(2, msg, n);
  _exit(3);
}

void on_fault(int sig, siginfo_t *si, void *)
{
  char *p = static_cast<char *>(si->si_addr);
  if (window && p >= window - guard_size && p < window + Board_window_size)
    outside("touches", phys_addr(p));
  // Not the board's memory: the planner's own fault.
  signal(sig, SIG_DFL);
  raise(sig);
}

} // namespace

// A bound (len 0) is only compared, never read: it may lie anywhere. A
// range in the window or in the guard is formed as the board forms it (a
// range in the guard faults when touched); any other is none the plan can
// hold.
void *phys_mem(qz_uint64_t addr, unsigned long len)
{
  bool in_window = addr < Board_window_size
                   && len <= Board_window_size - addr;
  bool in_guard = addr >= guard_first() && addr < (1ULL << 32)
                  && len <= (1ULL << 32) - addr;
  if (len && !in_window && !in_guard)
    outside("reaches", addr);
  return window + (unsigned long)addr;
}

// In 32 bits, so that a bound beyond the window comes back as it went in,
// and a pointer into the guard as the board address it stands for.
unsigned long phys_addr(void const *p)
{
  return (unsigned long)p - (unsigned long)window;
}

bool reserve_board_window()
{
  // The whole top of the space down to the window's end first, then ever
  // less of it.
  for (unsigned long long g = (1ULL << 32) - Board_window_size;;
       g = g > 0x1000000 ? g - 0x1000000 : 0)
    {
      void *p = mmap(0, Board_window_size + g, PROT_NONE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
      if (p != MAP_FAILED)
        {
          guard_size = g;
          window = static_cast<char *>(p) + g;
          return true;
        }
      if (!g)
        return false;
    }
}

bool map_board_memory(unsigned long long begin, unsigned long long end)
{
  bool whole = end < Board_window_size && begin <= end;
  if (end >= Board_window_size)
    end = Board_window_size - 1;
  if (begin > end)
    return false;
  unsigned long long lo = begin & ~(unsigned long long)(Host_page - 1);
  unsigned long long hi = (end | (Host_page - 1)) + 1;
  return mprotect(window + lo, hi - lo, PROT_READ | PROT_WRITE) == 0 && whole;
}

void map_board_ram(Region_list const &ram)
{
  for (Region const *r = ram.begin(); r != ram.end(); ++r)
    map_board_memory(r->begin(), r->end());
}

void catch_unmapped_board_memory()
{
  struct sigaction sa;
  memset(&sa, 0, sizeof(sa));
  sa.sa_sigaction = on_fault;
  sa.sa_flags = SA_SIGINFO;
  sigaction(SIGSEGV, &sa, 0);
  sigaction(SIGBUS, &sa, 0);
}

#include "board_memory.h"

#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include "phys_mem.h"

namespace {

enum : unsigned long { Host_page = 0x1000 };

char *window;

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
  if (window && p >= window && p < window + Board_window_size)
    outside("touches", p - window);
  // Not the board's memory: the planner's own fault.
  signal(sig, SIG_DFL);
  raise(sig);
}

} // namespace

// A bound (len 0) is only compared, never read: it may lie anywhere.
void *phys_mem(qz_uint64_t addr, unsigned long len)
{
  if (len && (addr >= Board_window_size || len > Board_window_size - addr))
    outside("reaches", addr);
  return window + (unsigned long)addr;
}

// In 32 bits, so that a bound beyond the window comes back as it went in.
unsigned long phys_addr(void const *p)
{
  return (unsigned long)p - (unsigned long)window;
}

bool reserve_board_window()
{
  void *p = mmap(0, Board_window_size, PROT_NONE,
                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (p == MAP_FAILED)
    return false;
  window = static_cast<char *>(p);
  return true;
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

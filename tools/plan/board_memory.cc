#include "board_memory.h"

#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

enum : unsigned long { Host_page = 0x1000 };

unsigned long lowest_mappable()
{
  unsigned long a = Host_page;
  if (FILE *f = fopen("/proc/sys/vm/mmap_min_addr", "r"))
    {
      if (fscanf(f, "%lu", &a) != 1)
        a = Host_page;
      fclose(f);
    }
  return (a + Host_page - 1) & ~(Host_page - 1);
}

// What is mapped already, [begin, end) each: the image, then RAM entries.
struct Span { unsigned long begin, end; };
Span mapped[40];
unsigned mapped_count;

bool map_fresh(unsigned long begin, unsigned long end)
{
  void *p = mmap(reinterpret_cast<void *>(begin), end - begin,
                 PROT_READ | PROT_WRITE,
                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE
                 | MAP_FIXED_NOREPLACE, -1, 0);
  if (p == reinterpret_cast<void *>(begin))
    {
      if (mapped_count < sizeof(mapped) / sizeof(mapped[0]))
        mapped[mapped_count++] = { begin, end };
      return true;
    }
  // Older kernels take the flag for a hint and may map elsewhere.
  if (p != MAP_FAILED)
    munmap(p, end - begin);
  return false;
}

// [begin, end) less what is mapped already.
bool map_range(unsigned long begin, unsigned long end, unsigned from = 0)
{
  for (unsigned i = from; i < mapped_count; ++i)
    {
      Span m = mapped[i];
      if (m.end <= begin || end <= m.begin)
        continue;
      bool ok = true;
      if (begin < m.begin)
        ok = map_range(begin, m.begin, i + 1);
      if (m.end < end)
        ok = map_range(m.end, end, i + 1) && ok;
      return ok;
    }
  return map_fresh(begin, end);
}

void on_fault(int, siginfo_t *si, void *)
{
  char msg[160];
  int n = snprintf(msg, sizeof(msg),
                   "\nkelvarine-plan: the loader's code touches address %p, "
                   "which this host process cannot hold (below "
                   "vm.mmap_min_addr or at %#lx and above)\n",
                   si->si_addr, (unsigned long)Host_floor);
  // The plan so far first; the process ends here in any case.
  fflush(stdout);
  if (n > 0)
    write(2, msg, n);
  _exit(3);
}

} // namespace

bool map_board_memory(unsigned long long begin, unsigned long long end)
{
  unsigned long long lo = begin & ~(unsigned long long)(Host_page - 1);
  unsigned long long hi = (end | (Host_page - 1)) + 1;
  bool whole = true;
  if (lo < lowest_mappable())
    {
      lo = lowest_mappable();
      whole = false;
    }
  if (hi > Host_floor)
    {
      hi = Host_floor;
      whole = false;
    }
  if (lo >= hi)
    return false;
  return map_range(lo, hi) && whole;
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

// Finding the kernel info page and the kernel options page in the loaded
// kernel: by their program headers, else by the page scan or the page
// behind the KIP.

#include "kernel_pages.h"

#include <stdio.h>

#include "align.h"
#include "exec.h"
#include "le_bytes.h"
#include "region.h"
#include "support.h"

namespace {

// True if the kernel's ELF image has a program header of this kind; its
// physical address then lands in *addr. False otherwise, and *addr is left
// alone.
bool find_program_header(Boot_modules::Module const &mod,
                         qz_uint32_t kind, qz_addr_t *addr)
{
  Hdr_info info(mod, kind);
  char const *error;
  if (exec_load_elf(qz_exec_find_hdr, &info, &error, 0) != 1)
    return false;
  *addr = info.start;
  return true;
}

} // namespace

qz_kernel_info_t *find_kip(Boot_modules::Module const &mod,
                           unsigned long offset)
{
  puts("  find kernel info page...");

  qz_addr_t addr;
  if (find_program_header(mod, Seg_kind_kip, &addr))
    {
      unsigned long kip = addr + offset;
      printf("  found kernel info page (via ELF) at %lx\n", kip);
      return reinterpret_cast<qz_kernel_info_t *>(kip);
    }

  for (Region const *r = regions.begin(); r != regions.end(); ++r)
    {
      if (r->type() != Region::Kernel)
        continue;

      unsigned long end = r->end() < (1ULL << 32) ? (unsigned long)r->end()
                                                  : 0xFFFFEFFFUL;
      unsigned long p = round_up((unsigned long)r->begin(), Page_shift);
      for (; p < end; p += Page_size)
        if (*reinterpret_cast<qz_uint32_t const *>(p) == Qz_KIP_MAGIC)
          {
            printf("  found kernel info page at %lx\n", p);
            return reinterpret_cast<qz_kernel_info_t *>(p);
          }
    }

  panic("could not find kernel info page, maybe your kernel is too old");
}

Qz_kernel_options::Options *find_kopts(Boot_modules::Module const &mod,
                                       void *kip, unsigned long offset)
{
  unsigned long page;
  qz_addr_t addr;
  if (find_program_header(mod, Seg_kind_kopts, &addr))
    {
      page = addr + offset;
      printf("  found kernel options (via ELF) at %lx\n", page);
    }
  else
    {
      puts("  assuming kernel options directly following the KIP.");
      page = round_up((unsigned long)kip + sizeof(qz_kernel_info_t), Page_shift);
    }

  auto *lko = reinterpret_cast<Qz_kernel_options::Options *>(page);
  if (read_le32(&lko->magic) != Qz_kernel_options::Magic)
    panic("Could not find kernel options page");
  unsigned long version = read_le32(&lko->version);
  if (version != Qz_kernel_options::Version_current)
    panic("Cannot boot kernel with incompatible options version: %lu, need %u",
          version, (unsigned)Qz_kernel_options::Version_current);
  return lko;
}

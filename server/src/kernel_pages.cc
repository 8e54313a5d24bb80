// Finding the kernel info page and the kernel options page in the loaded
// kernel: by their program headers, else by the page scan or the page
// behind the KIP. Both pages and the KIP's memory descriptors must lie in
// the kernel's loaded segments, aligned as their fields need, apart from
// one another: the loader writes all three.

#include "kernel_pages.h"

#include <stdio.h>
#include <string.h>

#include "align.h"
#include "exec.h"
#include "le_bytes.h"
#include "load_elf.h"
#include "phys_mem.h"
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

void check_alignment(char const *what, unsigned long addr,
                     unsigned long align)
{
  if (addr & (align - 1))
    panic("%s at 0x%lx: not %lu-byte aligned", what, addr, align);
}

// end: that of the loaded segment holding the page, 0 for none.
void check_loaded(char const *what, unsigned long addr, unsigned long size,
                  unsigned long long end)
{
  if (!end)
    panic("%s at 0x%lx (%lu bytes): not inside the kernel's loaded segments",
          what, addr, size);
}

// The loaded segments lie in RAM (loading checked that); returns the end of
// the one that holds the page.
unsigned long long check_kernel_page(Boot_modules::Module const &mod,
                                     unsigned long offset, char const *what,
                                     unsigned long addr, unsigned long size,
                                     unsigned long align)
{
  check_alignment(what, addr, align);
  unsigned long long end = loaded_segment_end(mod, offset, addr, size);
  check_loaded(what, addr, size, end);
  return end;
}

char const Descriptors[] = "KIP memory descriptors";

bool overlap(unsigned long a, unsigned long a_size, unsigned long b,
             unsigned long b_size)
{
  return (unsigned long long)a < (unsigned long long)b + b_size
         && (unsigned long long)b < (unsigned long long)a + a_size;
}

// The version text and the feature strings behind it, up to the empty
// string that ends them, in the KIP's segment: the feature lookup and the
// placeholder patching walk them without a bound.
void check_version_strings(qz_kernel_info_t const *kip,
                           unsigned long long segment_end)
{
  char const *s = qz_kip_version_string(kip);
  for (bool version_text = true;; version_text = false)
    {
      unsigned long at = phys_addr(s);
      void const *nul = at < segment_end ? memchr(s, 0, segment_end - at) : 0;
      if (!nul)
        panic("kernel info page at 0x%lx: version strings run past its "
              "segment's end 0x%llx",
              phys_addr(kip), segment_end);
      if (!version_text && nul == s)
        return;
      s = static_cast<char const *>(nul) + 1;
    }
}

qz_kernel_info_t *checked_kip(Boot_modules::Module const &mod,
                              unsigned long offset, unsigned long kip)
{
  unsigned long long end
    = check_kernel_page(mod, offset, "kernel info page", kip,
                        sizeof(qz_kernel_info_t), alignof(qz_kernel_info_t));
  auto *k = phys_ptr<qz_kernel_info_t>(kip, sizeof(qz_kernel_info_t));
  check_version_strings(k, end);
  return k;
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
      return checked_kip(mod, offset, kip);
    }

  for (Region const *r = regions.begin(); r != regions.end(); ++r)
    {
      if (r->type() != Region::Kernel)
        continue;

      unsigned long end = r->end() < (1ULL << 32) ? (unsigned long)r->end()
                                                  : 0xFFFFEFFFUL;
      unsigned long p = round_up((unsigned long)r->begin(), Page_shift);
      for (; p < end; p += Page_size)
        if (*phys_ptr<qz_uint32_t const>(p, 4) == Qz_KIP_MAGIC)
          {
            printf("  found kernel info page at %lx\n", p);
            return checked_kip(mod, offset, p);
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
      page = round_up(phys_addr(kip) + sizeof(qz_kernel_info_t), Page_shift);
    }

  check_kernel_page(mod, offset, "kernel options page", page,
                    sizeof(Qz_kernel_options::Options),
                    alignof(Qz_kernel_options::Options));
  if (overlap(page, sizeof(Qz_kernel_options::Options),
              phys_addr(kip), sizeof(qz_kernel_info_t)))
    panic("kernel options page at 0x%lx overlaps the kernel info page at "
          "0x%lx", page, phys_addr(kip));

  auto *lko = phys_ptr<Qz_kernel_options::Options>(
    page, sizeof(Qz_kernel_options::Options));
  if (read_le32(&lko->magic) != Qz_kernel_options::Magic)
    panic("Could not find kernel options page");
  unsigned long version = read_le32(&lko->version);
  if (version != Qz_kernel_options::Version_current)
    panic("Cannot boot kernel with incompatible options version: %lu, need %u",
          version, (unsigned)Qz_kernel_options::Version_current);
  return lko;
}

Kip_descriptor_area kip_descriptor_area(Boot_modules::Module const &mod,
                                        unsigned long offset,
                                        qz_kernel_info_t const *kip,
                                        Qz_kernel_options::Options const *kopts)
{
  Kip_descriptor_area a;
  a.addr = phys_addr(kip) + (kip->mem_info >> 16);
  a.size = (kip->mem_info & 0xffff) * sizeof(Qz::Kip::Mem_desc);
  a.segment_end = loaded_segment_end(mod, offset, a.addr, a.size);
  a.kopts = phys_addr(kopts);
  return a;
}

void check_kip_descriptor_area(Kip_descriptor_area const &a)
{
  check_alignment(Descriptors, a.addr, alignof(Qz::Kip::Mem_desc));
  check_loaded(Descriptors, a.addr, a.size, a.segment_end);
  if (overlap(a.addr, a.size, a.kopts, sizeof(Qz_kernel_options::Options)))
    panic("KIP memory descriptors at 0x%lx (%lu bytes) overlap the kernel "
          "options page at 0x%lx", a.addr, a.size, a.kopts);
}

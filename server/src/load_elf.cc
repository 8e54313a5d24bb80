// Reserving and loading the kernel, sigma0 and roottask ELF images.

#include "load_elf.h"

#include <stdio.h>
#include <string.h>

#include "align.h"
#include "phys_mem.h"
#include "platform.h"
#include "support.h"

namespace {

// One pointer for all unnamed images, so that their regions still merge.
char const Unknown_name[] = ".[Unknown]";

char const *region_name(Boot_modules::Module const &m)
{ return m.cmdline ? m.cmdline : Unknown_name; }

bool loadable(unsigned long mem_size, exec_sectype_t t)
{ return mem_size && (t & Seg_load_mark); }

unsigned highest_bit(unsigned long v)
{
  unsigned b = 0;
  while (v >>= 1)
    ++b;
  return b;
}

// Looks for the loaded segment that holds a stretch of memory.
struct Segment_probe : Elf_handle
{
  unsigned long offset;
  unsigned long long addr, size, end;

  Segment_probe(Boot_modules::Module const &m, unsigned long ofs,
                unsigned long long a, unsigned long long sz)
  : Elf_handle{m}, offset(ofs), addr(a), size(sz), end(0) {}
};

int
find_holding_segment(Elf_handle *handle, unsigned long, unsigned long,
                     unsigned long mem_addr, unsigned long,
                     unsigned long mem_size, unsigned long,
                     exec_sectype_t section_type)
{
  Segment_probe *p = static_cast<Segment_probe *>(handle);
  if (!loadable(mem_size, section_type))
    return 0;

  // Where the segment is loaded: the same 32-bit sum as the copy's.
  unsigned long long begin = (unsigned long)(mem_addr + p->offset);
  unsigned long long end = begin + mem_size;
  if (p->addr < begin || p->addr > end || p->size > end - p->addr)
    return 0;
  p->end = end;
  return 1;
}

} // namespace

Region *
find_region_overlap(Region const &n)
{
  for (Region *r = regions.begin(); r != regions.end(); ++r)
    {
      if (r->end() < n.begin() || r->begin() > n.end())
        continue;
      // Modules are moved away before any segment is copied.
      if (r->name() == Boot_modules::Mod_reg)
        continue;
      if (r->type() == Region::Boot && r->sub_type() == Region::Boot_temporary)
        continue;
      return r;
    }
  return 0;
}

int
qz_exec_gather_info(Elf_handle *handle, unsigned long, unsigned long,
                    unsigned long mem_addr, unsigned long,
                    unsigned long mem_size, unsigned long align,
                    exec_sectype_t section_type)
{
  Section_info *info = static_cast<Section_info *>(handle);
  if (!mem_size)
    return 0;

  if ((section_type & Seg_kind_mask) == Seg_kind_dynamic)
    info->has_dynamic = true;

  if (!(section_type & Seg_load_mark))
    return 0;

  if (mem_addr < info->start)
    info->start = mem_addr;
  if (mem_addr + mem_size - 1 > info->end)
    info->end = mem_addr + mem_size - 1;
  if (align > info->align)
    info->align = align;

  Region r = Region::start_size(mem_addr, mem_size);
  if (!ram.contains(r) || find_region_overlap(r))
    info->needs_relocation = true;
  return 0;
}

int
qz_exec_add_region(Elf_handle *handle, unsigned long, unsigned long,
                   unsigned long mem_addr, unsigned long,
                   unsigned long mem_size, unsigned long,
                   exec_sectype_t section_type)
{
  Elf_info *info = static_cast<Elf_info *>(handle);
  if (!loadable(mem_size, section_type))
    return 0;

  unsigned long begin = mem_addr + info->offset;
  Region n = Region::start_size(begin, mem_size, region_name(info->mod),
                                info->type,
                                info->type == Region::Root
                                  ? Region::Root_loaded : 0);

  if (Region *o = find_region_overlap(n))
    regions.overlap_panic(n, *o);

  // Module and temporary regions may still lie there.
  regions.add(n, true);
  return 0;
}

int
qz_exec_read_exec(Elf_handle *handle, unsigned long file_ofs,
                  unsigned long file_size, unsigned long mem_addr,
                  unsigned long, unsigned long mem_size, unsigned long,
                  exec_sectype_t section_type)
{
  Load_info *info = static_cast<Load_info *>(handle);
  if (!loadable(mem_size, section_type))
    return 0;

  unsigned long dst = mem_addr + info->offset;
  if (!ram.contains(Region::start_size(dst, mem_size)))
    {
      printf("To be loaded binary region is out of memory region.\n");
      printf(" Binary region: %lx - %lx\n", dst, dst + mem_size);
      dump_ram_map(false);
      panic("Binary outside memory");
    }

  char const *src = info->mod.start + file_ofs;
  char *d = phys_ptr<char>(dst, mem_size);
  if ((phys_addr(src) | dst) & 7)
    memcpy(d, src, file_size);
  else
    memcpy_aligned(d, src, file_size);

  if (mem_size > file_size)
    memset(d + file_size, 0, mem_size - file_size);

  Region *r = regions.find(Region(static_cast<unsigned long long>(dst)));
  if (!r)
    {
      printf("could not find %lx\n", dst);
      regions.dump();
      panic("Oops: region for module not found\n");
    }

  char const *name = region_name(info->mod);
  r->name(name);
  Platform_base::platform->module_load_hook(dst, file_size, mem_size, name);
  return 0;
}

unsigned long long
loaded_segment_end(Boot_modules::Module const &m, unsigned long offset,
                   unsigned long long addr, unsigned long long size)
{
  Segment_probe probe(m, offset, addr, size);
  char const *error_msg;
  if (exec_load_elf(find_holding_segment, &probe, &error_msg, 0) != 1)
    return 0;
  return probe.end;
}

bool
scan_elf_image(Boot_modules::Module const &m)
{
  char const *error_msg;
  unsigned long entry;

  printf("  Scanning %s\n", m.cmdline);

  Section_info si(m);
  if (exec_load_elf(qz_exec_gather_info, &si, &error_msg, &entry))
    panic("\nCould not gather load section infos (%s)", error_msg);

  // Bit 0 is the Thumb mark, which the jump to the entry honours. An
  // unnamed image is called as the region list shows it.
  if (!loaded_segment_end(m, 0, entry & ~1UL, 1))
    panic("%s: entry point 0x%lx lies in none of its loaded segments",
          m.cmdline ? m.cmdline : Unknown_name + 1, entry);
  return si.has_dynamic;
}

void
add_elf_regions(Boot_modules::Module const &m, Region::Type type,
                unsigned long *offset, unsigned long min_align)
{
  char const *error_msg;

  Section_info si(m);
  if (exec_load_elf(qz_exec_gather_info, &si, &error_msg, 0))
    panic("\nCould not gather load section infos (%s)", error_msg);

  unsigned long ofs = 0;
  if (si.needs_relocation && si.has_dynamic && si.start < si.end)
    {
      unsigned long align = si.align;
      if (align < min_align)
        align = min_align;

      unsigned long start = si.start & -align;
      unsigned long size = si.end + 1 - start;
      unsigned long to = mem_manager->find_free_ram(size, 0, ~0UL,
                                                    highest_bit(align));
      if (!to)
        panic("Not enough free memory to load binary");

      ofs = to - start;
    }
  *offset = ofs;

  Elf_info ei(m, type, ofs);
  if (exec_load_elf(qz_exec_add_region, &ei, &error_msg, 0))
    panic("\n\nThis is an invalid binary, fix it (%s).", error_msg);
}

unsigned long
load_elf_module(Boot_modules::Module const &mod, char const *n,
                unsigned long offset)
{
  printf("  Loading ");
  print_module_name(mod.cmdline, n);
  if (offset)
    {
      // Offsets from 0x7fffffff on are taken as downward moves.
      if (offset >= 0x7fffffff)
        printf(" (offset %c0x%lx)", '-', 0 - offset);
      else
        printf(" (offset %c0x%lx)", '+', offset);
    }
  printf("\n");

  char const *error_msg;
  unsigned long entry;
  Load_info li(mod, offset);
  if (exec_load_elf(qz_exec_read_exec, &li, &error_msg, &entry))
    {
      printf("  => can't load module (%s), entry 0\n", error_msg);
      return 0;
    }

  // The ELF file is no longer needed once its segments are in place.
  unsigned long start = phys_addr(mod.start);
  unsigned long end = phys_addr(mod.end);
  if (!regions.sub(Region(start, round_up(end, Page_shift) - 1)))
    {
      Region exact(start, end - 1);
      if (!regions.sub(exact))
        {
          exact.vprint();
          regions.dump();
          panic("could not free region for load ELF module");
        }
    }

  return entry + offset;
}

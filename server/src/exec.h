#pragma once
// The ELF program-header walker: checks an image's file header and hands
// every program header, as a compact segment type, to a callback.

#include <stddef.h>

#include "boot_modules.h"
#include "types.h"

// Segment type handed to the callbacks: kind in bits 16 to 23, load mark in
// bits 8 and 9, access bits in bits 0 to 2 (read lowest, unlike ELF).
typedef qz_uint32_t exec_sectype_t;

enum : exec_sectype_t
{
  Seg_readable     = 0x1,
  Seg_writable     = 0x2,
  Seg_executable   = 0x4,
  Seg_loadable     = 0x300,
  // What consumers test for the load mark: bit 8 alone.
  Seg_load_mark    = 0x100,
  Seg_kind_mask    = 0xFF0000,
  Seg_kind_dynamic = 0x010000,
  Seg_kind_kip     = 0x100000,
  Seg_kind_kopts   = 0x110000,
};

// The image being walked. Users derive their own record from it and get it
// back in the callback.
struct Elf_handle
{
  Boot_modules::Module mod;
};

// Returns 0 to continue the walk; anything else stops it and becomes the
// walker's result.
typedef int exec_handler_func_t(Elf_handle *handle,
                                unsigned long file_ofs,
                                unsigned long file_size,
                                unsigned long mem_addr,
                                unsigned long v_addr,
                                unsigned long mem_size,
                                unsigned long align,
                                exec_sectype_t section_type);

// Looks for the first program header of kind hdr_type (Seg_kind_kip or
// Seg_kind_kopts).
struct Hdr_info : Elf_handle
{
  qz_uint32_t hdr_type;
  qz_addr_t start;
  qz_uint32_t size;

  Hdr_info(Boot_modules::Module const &m, qz_uint32_t type)
  : Elf_handle{m}, hdr_type(type), start(0), size(0) {}
};

struct Load_info : Elf_handle
{
  unsigned long offset;

  Load_info(Boot_modules::Module const &m, unsigned long ofs)
  : Elf_handle{m}, offset(ofs) {}
};

struct Elf_info : Elf_handle
{
  Region::Type type;
  unsigned long offset;

  Elf_info(Boot_modules::Module const &m, Region::Type t, unsigned long ofs)
  : Elf_handle{m}, type(t), offset(ofs) {}
};

// Extent and placement needs of an image's loadable segments.
struct Section_info : Elf_handle
{
  qz_addr_t start = ~0U;
  qz_addr_t end = 0;             // inclusive
  qz_uint32_t align = 1;
  bool has_dynamic = false;
  bool needs_relocation = false;

  explicit Section_info(Boot_modules::Module const &m) : Elf_handle{m} {}
};

// -1 with *error_msg set when the header (or the program header table: its
// entry size and its place, or a loadable segment's file data) is rejected;
// otherwise the first non-zero callback result, or 0, with *error_msg set
// to "".
// *entry (if entry is not null) receives e_entry once the header is accepted.
int exec_load_elf(exec_handler_func_t *handler, Elf_handle *handle,
                  char const **error_msg, unsigned long *entry);

// Callback on a Hdr_info: 1 at the first header of the wanted kind.
exec_handler_func_t qz_exec_find_hdr;

// Copies size bytes; both addresses multiples of 8, no overlap.
void memcpy_aligned(void *dst_aligned, void const *src_aligned, size_t size);

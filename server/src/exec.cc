// The ELF program-header walker and the aligned segment copy.

#include "exec.h"

#include <string.h>

#include "le_bytes.h"

namespace {

// ELF32 layout, little-endian; only what the walker reads.
enum
{
  Elf_magic        = 0x464C457F,   // "\x7fELF"
  Elf_class_data   = 0x0101,       // ELFCLASS32, ELFDATA2LSB
  Em_arm           = 40,

  Eh_ident_class   = 4,
  Eh_machine       = 18,
  Eh_entry         = 24,
  Eh_phoff         = 28,
  Eh_phentsize     = 42,
  Eh_phnum         = 44,
  Eh_size          = 52,

  Ph_type          = 0,
  Ph_offset        = 4,
  Ph_vaddr         = 8,
  Ph_paddr         = 12,
  Ph_filesz        = 16,
  Ph_memsz         = 20,
  Ph_flags         = 24,
  Ph_align         = 28,
  Ph_size          = 32,

  Pt_null          = 0,
  Pt_load          = 1,
  Pt_dynamic       = 2,
  Pt_kip           = 0x10,
  Pt_kopts         = 0x11,

  Pf_x             = 1,
  Pf_w             = 2,
  Pf_r             = 4,
};

struct Phdr
{
  qz_uint32_t type, offset, vaddr, paddr, filesz, memsz, flags, align;

  explicit Phdr(char const *p)
  : type(read_le32(p + Ph_type)), offset(read_le32(p + Ph_offset)),
    vaddr(read_le32(p + Ph_vaddr)), paddr(read_le32(p + Ph_paddr)),
    filesz(read_le32(p + Ph_filesz)), memsz(read_le32(p + Ph_memsz)),
    flags(read_le32(p + Ph_flags)), align(read_le32(p + Ph_align))
  {}

  exec_sectype_t sectype() const
  {
    exec_sectype_t t = 0;
    switch (type)
      {
      case Pt_load:    t = Seg_loadable; break;
      case Pt_dynamic: t = Seg_kind_dynamic; break;
      case Pt_kip:     t = Seg_kind_kip; break;
      case Pt_kopts:   t = Seg_kind_kopts; break;
      default: break;
      }
    if (flags & Pf_r)
      t |= Seg_readable;
    if (flags & Pf_w)
      t |= Seg_writable;
    if (flags & Pf_x)
      t |= Seg_executable;
    return t;
  }
};

// Rejects a table or segment data reaching past the module: the walker's
// users copy from these places. Checked for the whole table before the first
// callback, so that a rejected image has no partial effect.
char const *check_placement(char const *x, unsigned long long size)
{
  unsigned long long phoff = read_le32(x + Eh_phoff);
  unsigned phentsize = read_le16(x + Eh_phentsize);
  unsigned phnum = read_le16(x + Eh_phnum);

  if (phnum == 0)
    return 0;

  // Smaller entries would overlap: a header would be read partly from the
  // next, and a segment or the options header could vanish.
  if (phentsize < Ph_size)
    return "program header entries smaller than 32 bytes";

  if (phoff + (unsigned long long)(phnum - 1) * phentsize + Ph_size > size)
    return "program header table outside the module";

  for (unsigned i = 0; i < phnum; ++i)
    {
      Phdr ph(x + phoff + i * phentsize);
      if (ph.type != Pt_load)
        continue;
      if ((unsigned long long)ph.offset + ph.filesz > size)
        return "segment file data outside the module";
      if (ph.filesz > ph.memsz)
        return "segment file size exceeds memory size";
    }
  return 0;
}

}

int
exec_load_elf(exec_handler_func_t *handler, Elf_handle *handle,
              char const **error_msg, unsigned long *entry)
{
  char const *x = handle->mod.start;
  unsigned long long size = handle->mod.size();

  if (size < Eh_size)
    {
      *error_msg = "ELF header outside the module";
      return -1;
    }

  if (read_le32(x) != Elf_magic)
    {
      *error_msg = "no ELF executable";
      return -1;
    }

  if (read_le16(x + Eh_ident_class) != Elf_class_data
      || read_le16(x + Eh_machine) != Em_arm)
    {
      *error_msg = "wrong ELF architecture";
      return -1;
    }

  if (char const *e = check_placement(x, size))
    {
      *error_msg = e;
      return -1;
    }

  if (entry)
    *entry = read_le32(x + Eh_entry);

  // Without program headers e_phoff may point anywhere: only offsets the
  // placement check has passed become addresses.
  unsigned long phoff = read_le32(x + Eh_phoff);
  unsigned phentsize = read_le16(x + Eh_phentsize);
  unsigned phnum = read_le16(x + Eh_phnum);

  *error_msg = "";
  for (unsigned i = 0; i < phnum; ++i)
    {
      Phdr ph(x + phoff + i * phentsize);
      if (ph.type == Pt_null)
        continue;

      int r = handler(handle, ph.offset, ph.filesz, ph.paddr, ph.vaddr,
                      ph.memsz, ph.align, ph.sectype());
      if (r)
        return r;
    }
  return 0;
}

int
qz_exec_find_hdr(Elf_handle *handle, unsigned long, unsigned long,
                 unsigned long mem_addr, unsigned long, unsigned long mem_size,
                 unsigned long, exec_sectype_t section_type)
{
  Hdr_info *h = static_cast<Hdr_info *>(handle);
  if ((section_type & Seg_kind_mask) != h->hdr_type)
    return 0;

  h->start = mem_addr;
  h->size = mem_size;
  return 1;
}

void
memcpy_aligned(void *dst_aligned, void const *src_aligned, size_t size)
{
  typedef qz_uint64_t __attribute__((may_alias)) Word;
  Word *d = static_cast<Word *>(dst_aligned);
  Word const *s = static_cast<Word const *>(src_aligned);

  // All eight loads before the stores let the compiler use ldrd/ldm bursts,
  // which is what makes uncached copies fast.
  for (size_t n = size / 64; n; --n, s += 8, d += 8)
    {
      Word w0 = s[0], w1 = s[1], w2 = s[2], w3 = s[3];
      Word w4 = s[4], w5 = s[5], w6 = s[6], w7 = s[7];
      d[0] = w0; d[1] = w1; d[2] = w2; d[3] = w3;
      d[4] = w4; d[5] = w5; d[6] = w6; d[7] = w7;
    }

  for (size_t n = (size / 8) % 8; n; --n)
    *d++ = *s++;

  unsigned char *db = reinterpret_cast<unsigned char *>(d);
  unsigned char const *sb = reinterpret_cast<unsigned char const *>(s);
  for (size_t n = size % 8; n; --n)
    *db++ = *sb++;
}

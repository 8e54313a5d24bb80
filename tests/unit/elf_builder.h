#pragma once
// Builds small ELF32 ARM images in memory for the walker and loader tests.

#include <cstdint>
#include <cstring>
#include <vector>

namespace elf {

struct Phdr
{
  uint32_t type, offset, vaddr, paddr, filesz, memsz, flags, align;
};

enum : uint32_t
{
  Pt_load = 1, Pt_dynamic = 2, Pt_note = 4, Pt_kip = 0x10, Pt_kopts = 0x11,
  Pf_x = 1, Pf_w = 2, Pf_r = 4,
  Ehdr_size = 52, Phdr_size = 32,
};

inline void put16(unsigned char *p, uint16_t v) { memcpy(p, &v, 2); }
inline void put32(unsigned char *p, uint32_t v) { memcpy(p, &v, 4); }

// The header, the program headers right behind it, zeros up to size.
inline std::vector<unsigned char>
image(uint32_t entry, std::vector<Phdr> const &ph, size_t size = 0)
{
  size_t min = Ehdr_size + Phdr_size * ph.size();
  std::vector<unsigned char> v(size > min ? size : min, 0);
  unsigned char *x = v.data();
  put32(x, 0x464C457F);
  x[4] = 1;                  // ELFCLASS32
  x[5] = 1;                  // ELFDATA2LSB
  x[6] = 1;                  // EV_CURRENT
  put16(x + 16, 2);          // ET_EXEC
  put16(x + 18, 40);         // EM_ARM
  put32(x + 20, 1);
  put32(x + 24, entry);
  put32(x + 28, Ehdr_size);
  put16(x + 40, Ehdr_size);
  put16(x + 42, Phdr_size);
  put16(x + 44, ph.size());
  for (size_t i = 0; i < ph.size(); ++i)
    {
      unsigned char *p = x + Ehdr_size + i * Phdr_size;
      Phdr const &h = ph[i];
      uint32_t f[8] = { h.type, h.offset, h.vaddr, h.paddr, h.filesz,
                        h.memsz, h.flags, h.align };
      for (unsigned j = 0; j < 8; ++j)
        put32(p + 4 * j, f[j]);
    }
  return v;
}

}

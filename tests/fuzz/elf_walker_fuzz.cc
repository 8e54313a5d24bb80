// The ELF program-header walker on an arbitrary file, driven as start-up
// drives it for an image: the extent and placement needs gathered, one
// region per loadable segment added (relocating a dynamic image into free
// RAM), the KIP and options-page headers looked up, the segments copied.
// The file lies in a heap block of its exact size, so that any read past
// its end is caught; RAM is a mapping of its own that the copies may fill.

#include <stdint.h>
#include <string.h>
#include <sys/mman.h>

#include <vector>

#include "exec.h"
#include "fuzz_platform.h"
#include "load_elf.h"

namespace {

constexpr unsigned long Ram_base = 0x60000000;
constexpr unsigned long Ram_size = 16UL << 20;

Test_platform plat;

bool map_ram()
{
  void *m = mmap(reinterpret_cast<void *>(Ram_base), Ram_size,
                 PROT_READ | PROT_WRITE,
                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
  return m == reinterpret_cast<void *>(Ram_base);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const *data, size_t size)
{
  static bool ram_mapped = map_ram();
  if (!ram_mapped)
    __builtin_trap();
  fuzz_setup(&plat);
  fuzz_fresh_lists();
  ram.add(Region::start_size(Ram_base, Ram_size, ".ram", Region::Ram));

  std::vector<char> file(data, data + size);
  char const *start = file.data();
  Boot_modules::Module m = { start, start + size, "fuzz.elf" };
  if (size)
    regions.add(Region::start_size(start, size, Boot_modules::Mod_reg,
                                   Region::Root, 0));

  ends_in_reset([&] {
    char const *err;
    Hdr_info kip(m, Seg_kind_kip);
    exec_load_elf(qz_exec_find_hdr, &kip, &err, nullptr);
    Hdr_info kopts(m, Seg_kind_kopts);
    exec_load_elf(qz_exec_find_hdr, &kopts, &err, nullptr);

    unsigned long offset = 0;
    add_elf_regions(m, Region::Kernel, &offset, 0x1000);
    load_elf_module(m, "fuzz", offset);
  });
  return 0;
}

// The image tool's ELF reading (native, with libelf): the check of a
// module's ELF file and the reading of a linked loader. Every bad file
// must end in the tool's one error message.

#include <stdint.h>

#include "elf_file.h"
#include "error.h"

extern "C" int LLVMFuzzerTestOneInput(uint8_t const *data, size_t size)
{
  Bytes bytes(data, data + size);
  try { check_elf32_arm(bytes, "fuzz.elf"); }
  catch (Mkimage_error const &) {}
  try { parse_loader_elf(bytes, "fuzz.elf"); }
  catch (Mkimage_error const &) {}
  return 0;
}

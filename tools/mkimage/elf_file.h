#pragma once
// ELF inspection through libelf: the checks on module images and the parts
// of the linked loader that the image is built from.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "file_bytes.h"

// Throws unless data (read from file) is a 32-bit little-endian ARM ELF file.
void check_elf32_arm(Bytes const &data, std::string const &file);

// Throws unless data is a 32-bit little-endian ARM ELF executable or shared
// object: what the loader can load as the kernel, sigma0 or the roottask.
void check_arm_program(Bytes const &data, std::string const &file);

struct Loader_elf
{
  // The loader's bytes from _start up to _module_data_start: the file bytes
  // of every loadable segment at its physical address, zeros elsewhere.
  Bytes image;
  std::uint32_t start = 0;              // _start
  std::uint32_t end = 0;                // _end
  std::uint32_t module_data_start = 0;  // _module_data_start
  std::uint32_t image_info = 0;         // the Image_info object
  std::uint32_t crt_end_bin = 0;        // 8-byte stored image end
  // The parked secondary CPUs' code (0 and 0 if the loader has none): a
  // region of the boot, for the plan.
  std::uint32_t cpu_boot_start = 0, cpu_boot_end = 0;
};

// Reads and checks the linked loader; missing symbols, misplaced segments
// or a symbol outside the loader's initialised bytes are errors naming the
// file.
Loader_elf read_loader_elf(std::string const &file);
// The same on the file's bytes.
Loader_elf parse_loader_elf(Bytes const &data, std::string const &file);

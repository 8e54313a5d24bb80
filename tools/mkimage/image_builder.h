#pragma once
// Lays out the boot image: the loader's bytes, then the module data area
// with attribute block, Mod_header, Mod_info records, strings and the
// page-aligned module data; fills Image_info and the stored image end.

#include <cstdint>
#include <string>
#include <vector>

#include "elf_file.h"
#include "options.h"

struct Module_input
{
  Module_spec spec;
  Bytes data;
  std::string md5;              // 32 lowercase hex digits
};

// Where one module ended up, for the summary table.
struct Module_placement
{
  std::uint64_t offset;         // of its data, from the image's first byte
  std::uint32_t size;
};

struct Built_image
{
  Bytes bytes;
  std::uint32_t start;          // link address of the first byte
  std::vector<Module_placement> modules;   // in record order
};

Built_image build_image(Loader_elf const &loader, Options const &opts,
                        std::vector<Module_input> const &modules);

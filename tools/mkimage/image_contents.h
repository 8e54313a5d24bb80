#pragma once
// An existing boot image read as the loader reads it once it runs at its
// link address: Image_info found by its magic in the loader's data, the
// module table behind it, every address field resolved by its own record's
// addressing mode and used by its low 32 bits. Everything is bounds-checked:
// the image may be damaged or foreign.

#include <cstdint>
#include <string>
#include <vector>

#include "file_bytes.h"
#include "mod_info.h"

// An image lies below 4 GiB; nothing larger is read.
constexpr std::uint64_t Max_image_size = 0xffffffffu;

struct Image_module
{
  unsigned index;
  std::uint64_t record;         // address of its Mod_info
  Mod_info raw;                 // as stored
  std::uint32_t start;          // the resolved addresses
  std::string name, cmdline, md5_compr, md5_uncompr;
  std::uint32_t string_addrs[4];   // of name, cmdline and the two digests

  unsigned type() const { return raw.flags & Mod_info_flag_mod_mask; }
};

struct Image_contents
{
  std::uint32_t start;          // link address of the first byte
  std::uint64_t size;           // of the image file
  std::uint64_t info_offset;    // of Image_info, from the first byte
  Image_info info;
  std::uint32_t header;         // address of the Mod_header
  Mod_header header_raw;
  std::uint32_t cmdline_addr;
  std::string cmdline;          // the loader's own
  std::uint32_t records;        // address of the first Mod_info
  std::vector<Image_module> modules;
  // What cannot be read as the loader would (a string outside the image,
  // a misaligned table); the rest is read all the same.
  std::vector<std::string> problems;

  std::uint64_t end() const { return start + size; }
  bool contains(std::uint64_t addr, std::uint64_t bytes) const
  { return addr >= start && addr <= end() && bytes <= end() - addr; }
  std::uint64_t offset(std::uint64_t addr) const { return addr - start; }
};

// Throws unless data (read from file) begins with the zImage entry header
// of a boot image; an ELF file is named, with the command that makes one.
void check_boot_image_header(Bytes const &data, std::string const &file);

// The image in data (read from file). No zImage entry header, no Image_info
// or a module table outside the image is an error naming the file.
Image_contents read_image_contents(Bytes const &data, std::string const &file);

// The offset of the first Image_info in the image: its magic with its NUL,
// and a module header inside the image. The loader's data comes before any
// module, so a module that happens to hold the magic comes later. None is
// an error naming the file.
std::uint64_t find_image_info(Bytes const &data, std::string const &file);

// The little-endian word at offset off of data (off + 4 <= data.size()).
std::uint32_t word_at(Bytes const &data, std::uint64_t off);

/*
 * Defines the binary records through which the image builder hands the modules to the loader.
 * Mod_header counts the modules in num_mods, and each has one Mod_info with its place, size, type
 * and strings. Positions are 64-bit integers instead of pointers, so a builder on another machine
 * lays them out alike. The code compiles as C and as C++, and the asserts stop the build when a
 * field moves.
 */
#pragma once
// The boot image's module description: Image_info inside the loader's data,
// the module table header Mod_header and one Mod_info per module. Shared with
// the image builder (tools/), so every offset and size is fixed.

#include <stddef.h>

#ifdef __cplusplus
// C11 and C++ spell the compile-time check differently; the macro lets both languages use the same
// assert lines.
#define MOD_INFO_STATIC_ASSERT static_assert
#else
#define MOD_INFO_STATIC_ASSERT _Static_assert
#endif

enum Image_info_flags
{
  // Bit 0 gives the width. The architecture values are already shifted into place and leave bit 0
  // clear, so the two combine by OR: arm with 64 bits is 2 | 1 = 3.
  Image_info_flag_arch_width_offset = 0,
  Image_info_flag_arch_width_mask   = 1,
  Image_info_flag_arch_width_32bit  = 0,
  Image_info_flag_arch_width_64bit  = 1,
  Image_info_flag_arch_offset       = 1,
  Image_info_flag_arch_mask         = 15,
  Image_info_flag_arch_x86          = 0,
  Image_info_flag_arch_arm          = 2,
  Image_info_flag_arch_mips         = 4,
  Image_info_flag_arch_powerpc      = 6,
  Image_info_flag_arch_sparc        = 8,
  Image_info_flag_arch_riscv        = 10,
  Image_info_flag_arch_current      = Image_info_flag_arch_arm,
};

// The format version that the image builder writes into Image_info.
enum { Image_info_version_current = 2 };

#define IMAGE_INFO_MAGIC "<< Tarq Kelvarine Image Info >>"
// This text and the next have 32 characters and fill a magic field completely, with no room for a
// NUL. They have to be compared by length, not as C strings; the Image_info text has 31 characters
// and keeps its NUL.
#define MOD_HEADER_MAGIC "<< Tarq-kelvarine-modinfo-hdr >>"
#define MOD_INFO_MAGIC   "<< Tarq-kelvarine-modinfo-mod >>"

// packed rules out padding but also drops the struct's alignment to 1, so a pointer to it promises
// nothing about the address.
struct Image_info
{
  char               magic[32];
  unsigned int       crc32;
  unsigned int       version;
  unsigned long long flags;
  unsigned long long start_of_binary;
  unsigned long long end_of_binary;
  unsigned long long module_data_start;
  unsigned long long bin_addr_end_bin;
  unsigned long long module_header;
  unsigned long long attrs;
} __attribute__((packed));

enum Mod_header_flags
{
  // Relative addressing is the absence of a bit, so it cannot be tested with a mask of its own;
  // test for 16 instead.
  Mod_header_flag_relative_addressing = 0,
  Mod_header_flag_direct_addressing   = 16,
};

struct Mod_header
{
  char               magic[32];
  unsigned int       num_mods;
  unsigned int       flags;
  unsigned long long mbi_cmdline;
  unsigned long long mods;
} __attribute__((aligned(8)));

enum Mod_info_flags
{
  // The type is a number in the low three bits, not a set of flags: roottask, 3, contains the bits
  // of both kernel and sigma0. Mask first, then compare for equality.
  Mod_info_flag_mod_mask              = 7,
  Mod_info_flag_mod_unspec            = 0,
  Mod_info_flag_mod_kernel            = 1,
  Mod_info_flag_mod_sigma0            = 2,
  Mod_info_flag_mod_roottask          = 3,
  Mod_info_flag_relative_addressing   = 0,
  // Lies outside the type mask, so both fit in one word: a directly addressed kernel has 16 | 1 =
  // 17.
  Mod_info_flag_direct_addressing     = 16,
};

// The size is a multiple of the alignment, so records follow each other in an array without gaps.
struct Mod_info
{
  char               magic[32];
  unsigned long long flags;
  unsigned long long start;
  // Only 32 bits wide: sums and page rounding need a 64-bit type, as 0xffffffff rounded up to a
  // page is already 2^32.
  unsigned int       size;
  unsigned int       size_uncompressed;
  unsigned long long name;
  // 0 means that the module has no command line; construct_mbi then sets aside no string space for
  // it.
  unsigned long long cmdline;
  // Locates the digest as text, not as 16 raw bytes: verify_module_digests compares it with the
  // hexadecimal output of md5_text.
  unsigned long long md5sum_compr;
  unsigned long long md5sum_uncompr;
  unsigned long long attrs;
} __attribute__((aligned(8)));

MOD_INFO_STATIC_ASSERT(sizeof(struct Image_info) == 96, "Image_info size");
MOD_INFO_STATIC_ASSERT(offsetof(struct Image_info, crc32) == 32, "crc32");
MOD_INFO_STATIC_ASSERT(offsetof(struct Image_info, version) == 36, "version");
MOD_INFO_STATIC_ASSERT(offsetof(struct Image_info, flags) == 40, "flags");
MOD_INFO_STATIC_ASSERT(offsetof(struct Image_info, start_of_binary) == 48, "start_of_binary");
MOD_INFO_STATIC_ASSERT(offsetof(struct Image_info, end_of_binary) == 56, "end_of_binary");
MOD_INFO_STATIC_ASSERT(offsetof(struct Image_info, module_data_start) == 64, "module_data_start");
MOD_INFO_STATIC_ASSERT(offsetof(struct Image_info, bin_addr_end_bin) == 72, "bin_addr_end_bin");
MOD_INFO_STATIC_ASSERT(offsetof(struct Image_info, module_header) == 80, "module_header");
MOD_INFO_STATIC_ASSERT(offsetof(struct Image_info, attrs) == 88, "attrs");

MOD_INFO_STATIC_ASSERT(sizeof(struct Mod_header) == 56, "Mod_header size");
MOD_INFO_STATIC_ASSERT(offsetof(struct Mod_header, num_mods) == 32, "num_mods");
MOD_INFO_STATIC_ASSERT(offsetof(struct Mod_header, flags) == 36, "hdr flags");
MOD_INFO_STATIC_ASSERT(offsetof(struct Mod_header, mbi_cmdline) == 40, "mbi_cmdline");
MOD_INFO_STATIC_ASSERT(offsetof(struct Mod_header, mods) == 48, "mods");

// The fields add up without padding: 32 + 2 * 8 + 2 * 4 + 5 * 8 = 96.
MOD_INFO_STATIC_ASSERT(sizeof(struct Mod_info) == 96, "Mod_info size");
MOD_INFO_STATIC_ASSERT(offsetof(struct Mod_info, flags) == 32, "mod flags");
MOD_INFO_STATIC_ASSERT(offsetof(struct Mod_info, start) == 40, "start");
MOD_INFO_STATIC_ASSERT(offsetof(struct Mod_info, size) == 48, "size");
MOD_INFO_STATIC_ASSERT(offsetof(struct Mod_info, size_uncompressed) == 52, "size_uncompressed");
MOD_INFO_STATIC_ASSERT(offsetof(struct Mod_info, name) == 56, "name");
MOD_INFO_STATIC_ASSERT(offsetof(struct Mod_info, cmdline) == 64, "cmdline");
MOD_INFO_STATIC_ASSERT(offsetof(struct Mod_info, md5sum_compr) == 72, "md5sum_compr");
MOD_INFO_STATIC_ASSERT(offsetof(struct Mod_info, md5sum_uncompr) == 80, "md5sum_uncompr");
MOD_INFO_STATIC_ASSERT(offsetof(struct Mod_info, attrs) == 88, "attrs");

// Where the image builder puts the module table inside the module data
// area, behind the attribute block.
enum { Mod_header_area_offset = 0x180 };

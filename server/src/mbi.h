/*
 * Fixes the byte layout of the boot information: one 48-byte header whose mods_addr and mods_count
 * describe an array of 32-byte module records. Addresses are held as plain 64-bit integers, so the
 * layout does not depend on a reader's pointer width. The asserts turn a shifted field into a
 * build error.
 */
#pragma once
// The boot information: the module list the loader leaves for the kernel
// and the roottask. Shared with them; 64-bit fields throughout.

#include <stddef.h>
#include "types.h"

struct qzutil_qzmod_info
{
  qz_uint64_t flags;
  qz_uint64_t cmdline;
  qz_uint64_t mods_addr;
  qz_uint32_t mods_count;
  qz_uint32_t _pad;
  qz_uint64_t vbe_ctrl_info;
  qz_uint64_t vbe_mode_info;
} __attribute__((aligned(8)));

struct qzutil_qzmod_mod
{
  qz_uint64_t flags;
  qz_uint64_t mod_start;
  // Exclusive end: construct_mbi stores mod_start plus the size, so 0x1800 bytes at 0x10000 end at
  // 0x11800.
  qz_uint64_t mod_end;
  qz_uint64_t cmdline;
} __attribute__((aligned(8)));

static_assert(sizeof(qzutil_qzmod_info) == 48, "qzmod_info size");
static_assert(offsetof(qzutil_qzmod_info, cmdline) == 8, "cmdline");
static_assert(offsetof(qzutil_qzmod_info, mods_addr) == 16, "mods_addr");
static_assert(offsetof(qzutil_qzmod_info, mods_count) == 24, "mods_count");
static_assert(offsetof(qzutil_qzmod_info, _pad) == 28, "_pad");
static_assert(offsetof(qzutil_qzmod_info, vbe_ctrl_info) == 32, "vbe_ctrl_info");
static_assert(offsetof(qzutil_qzmod_info, vbe_mode_info) == 40, "vbe_mode_info");
static_assert(sizeof(qzutil_qzmod_mod) == 32, "qzmod_mod size");
static_assert(offsetof(qzutil_qzmod_mod, mod_start) == 8, "mod_start");
static_assert(offsetof(qzutil_qzmod_mod, mod_end) == 16, "mod_end");
static_assert(offsetof(qzutil_qzmod_mod, cmdline) == 24, "cmdline");

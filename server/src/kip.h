#pragma once
// The kernel info page (KIP), shared with the kernel: the part of it the
// loader reads and writes, its memory descriptors and the loader's record of
// entry points.

#include <stddef.h>
#include "types.h"

enum qz_kernel_info_consts_t
{
  Qz_KIP_MAGIC = 0x4BE67A51,              // "Qz\xe6K" in memory
  Qz_KIP_VERSION_MORVEK = 0x87004444,
  Qz_KIP_VERSION_MORVEK_MASK = 0xFF00FFFF,
};

// The loader makes only 32-bit accesses to the KIP: a kernel may place it
// on any 4-byte boundary, so its one 64-bit field asks no more than that.
typedef qz_uint64_t qz_kip_uint64_t __attribute__((aligned(4)));

struct qz_kip_platform_info_arch
{
  qz_uint32_t MIDR, CTR, TCMTR, TLBTR, MPIDR, REVIDR;
  qz_uint32_t ID_PFR[2], ID_DFR0, ID_AFR0, ID_MMFR[4], ID_ISAR[6];
};

struct qz_kip_platform_info
{
  char name[16];
  qz_uint32_t is_mp;
  qz_kip_platform_info_arch arch;
};

struct qz_kernel_info_t
{
  qz_uint32_t magic;
  qz_uint32_t version;
  qz_uint8_t  offset_version_strings;
  qz_uint8_t  fill0[3];
  qz_uint8_t  kip_sys_calls;
  qz_uint8_t  fill1[3];
  qz_umword_t scheduler_granularity;
  qz_umword_t _res00[3];
  qz_umword_t sigma0_esp;
  qz_umword_t sigma0_eip;
  qz_umword_t _res01[2];
  qz_umword_t sigma1_esp;
  qz_umword_t sigma1_eip;
  qz_umword_t _res02[2];
  qz_umword_t root_esp;
  qz_umword_t root_eip;
  qz_umword_t _res03[2];
  qz_umword_t _res50[1];
  qz_umword_t mem_info;
  qz_umword_t _res58[2];
  qz_umword_t _res04[16];
  qz_kip_uint64_t _clock_val;
  qz_umword_t _res05[2];
  qz_umword_t frequency_cpu;
  qz_umword_t frequency_bus;
  qz_umword_t _res06[10];
  qz_umword_t user_ptr;
  qz_umword_t vhw_offset;
  qz_umword_t _res07[2];
  qz_kip_platform_info platform_info;
  qz_umword_t _res08;    // pads the page record to its 344 bytes
};

static_assert(sizeof(qz_kip_platform_info_arch) == 80, "arch info size");
static_assert(sizeof(qz_kip_platform_info) == 100, "platform info size");
static_assert(sizeof(qz_kernel_info_t) == 344, "KIP size");
static_assert(alignof(qz_kernel_info_t) == 4, "KIP on 4 bytes");
static_assert(offsetof(qz_kernel_info_t, version) == 4, "version");
static_assert(offsetof(qz_kernel_info_t, offset_version_strings) == 8, "ovs");
static_assert(offsetof(qz_kernel_info_t, kip_sys_calls) == 12, "kip_sys_calls");
static_assert(offsetof(qz_kernel_info_t, scheduler_granularity) == 16, "sg");
static_assert(offsetof(qz_kernel_info_t, sigma0_esp) == 32, "sigma0_esp");
static_assert(offsetof(qz_kernel_info_t, sigma0_eip) == 36, "sigma0_eip");
static_assert(offsetof(qz_kernel_info_t, sigma1_esp) == 48, "sigma1_esp");
static_assert(offsetof(qz_kernel_info_t, root_esp) == 64, "root_esp");
static_assert(offsetof(qz_kernel_info_t, root_eip) == 68, "root_eip");
static_assert(offsetof(qz_kernel_info_t, mem_info) == 84, "mem_info");
static_assert(offsetof(qz_kernel_info_t, _clock_val) == 160, "clock");
static_assert(offsetof(qz_kernel_info_t, frequency_cpu) == 176, "fcpu");
static_assert(offsetof(qz_kernel_info_t, frequency_bus) == 180, "fbus");
static_assert(offsetof(qz_kernel_info_t, user_ptr) == 224, "user_ptr");
static_assert(offsetof(qz_kernel_info_t, vhw_offset) == 228, "vhw_offset");
static_assert(offsetof(qz_kernel_info_t, platform_info) == 240, "platform_info");
static_assert(offsetof(qz_kernel_info_t, platform_info.is_mp) == 256, "is_mp");
static_assert(offsetof(qz_kernel_info_t, platform_info.arch) == 260, "arch");
static_assert(offsetof(qz_kernel_info_t, platform_info.arch.REVIDR) == 280, "REVIDR");
static_assert(offsetof(qz_kernel_info_t, platform_info.arch.ID_PFR) == 284, "ID_PFR");
static_assert(offsetof(qz_kernel_info_t, platform_info.arch.ID_DFR0) == 292, "ID_DFR0");
static_assert(offsetof(qz_kernel_info_t, platform_info.arch.ID_MMFR) == 300, "ID_MMFR");
static_assert(offsetof(qz_kernel_info_t, platform_info.arch.ID_ISAR) == 316, "ID_ISAR");

namespace Qz { namespace Kip {

// One memory descriptor: start (1 KiB granular) with type and sub-type in
// the low bits of the first word, the inclusive end in the second.
struct Mem_desc
{
  enum Mem_type
  {
    Undefined = 0, Conventional = 1, Reserved = 2, Dedicated = 3,
    Shared = 4, Info = 13, Bootloader = 14, Arch = 15,
  };

  qz_umword_t _l, _h;

  void set(qz_umword_t start, qz_umword_t end, Mem_type t, unsigned sub)
  {
    _l = (start & ~0x3ffU) | ((sub & 0xfU) << 4) | (t & 0xfU);
    _h = end | 0x3ffU;
  }
  qz_umword_t start() const { return _l & ~0x3ffU; }
  qz_umword_t end() const { return _h; }
  Mem_type type() const { return Mem_type(_l & 0xf); }
  unsigned sub_type() const { return (_l >> 4) & 0xf; }
};

static_assert(sizeof(Mem_desc) == 8, "Mem_desc size");

}} // namespace Qz::Kip

// Entry points found by the loader.
struct boot_info_t
{
  qz_addr_t kernel_start;
  qz_addr_t sigma0_start;
  qz_addr_t roottask_start;
  qz_addr_t mbi_low;
  qz_addr_t mbi_high;
};

// The version text (first of the KIP's version strings).
char const *qz_kip_version_string(qz_kernel_info_t const *kip);
// True if one of the kernel's feature strings equals name exactly.
bool qz_kip_kernel_has_feature(qz_kernel_info_t const *kip, char const *name);

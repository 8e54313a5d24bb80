// Filling the KIP: descriptor arithmetic and order, the version check, the
// descriptor area's place and bound, the entry points, the platform name,
// and the feature strings.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "elf_builder.h"
#include "kip_init.h"
#include "test_kip.h"
#include "test_platform.h"

namespace {

using Qz::Kip::Mem_desc;

constexpr unsigned Desc_offset = 0x400;
constexpr unsigned Slots = 32;

class Kip_init : public testing::Test
{
protected:
  alignas(4096) unsigned char page[4096];
  Region ram_store[8], reg_store[16];
  Region_list ram_list, reg_list;
  boot_info_t bi = { 0x100000, 0x200000, 0x300000, 0, 0 };
  qzutil_qzmod_info mbi_dummy;
  // The kernel: one loaded segment, the page; its options page elsewhere.
  std::vector<unsigned char> kernel_elf = elf::image(
    (uint32_t)(unsigned long)page,
    { { elf::Pt_load, 0, (uint32_t)(unsigned long)page,
        (uint32_t)(unsigned long)page, 0, sizeof(page),
        elf::Pf_r | elf::Pf_w, 0x1000 } });
  Qz_kernel_options::Options kopts = {};

  void SetUp() override
  {
    memset(page, 0xa5, sizeof(page));
    memset(page, 0, sizeof(qz_kernel_info_t));
    kip()->magic = Qz_KIP_MAGIC;
    kip()->version = Qz_KIP_VERSION_MORVEK;
    kip()->mem_info = Desc_offset << 16 | Slots;
    kip()->sigma0_esp = 0x1234;
    kip()->root_esp = 0x5678;
    ram_list.init(ram_store, "RAM");
    reg_list.init(reg_store, "regions");
  }

  qz_kernel_info_t *kip() { return reinterpret_cast<qz_kernel_info_t *>(page); }
  Mem_desc *desc() { return reinterpret_cast<Mem_desc *>(page + Desc_offset); }

  // The descriptor area as start-up takes it from the kernel's pages.
  Kip_descriptor_area area()
  {
    char const *f = reinterpret_cast<char const *>(kernel_elf.data());
    return kip_descriptor_area({ f, f + kernel_elf.size(), "kern" }, 0, kip(),
                               &kopts);
  }

  void call()
  { init_kip(kip(), &bi, &mbi_dummy, &ram_list, &reg_list, area()); }
  std::string run() { return capture_stdout([&] { call(); }); }

  // The descriptors written, up to the first untouched slot.
  std::vector<std::pair<qz_umword_t, qz_umword_t>> written()
  {
    std::vector<std::pair<qz_umword_t, qz_umword_t>> v;
    for (Mem_desc *d = desc(); d->_l != 0xa5a5a5a5; ++d)
      v.emplace_back(d->_l, d->_h);
    return v;
  }
};

TEST_F(Kip_init, descriptor_words)
{
  struct Case
  {
    bool is_ram;
    Region r;
    std::vector<std::pair<qz_umword_t, qz_umword_t>> words;
  };
  Case const cases[] = {
    { true, Region(0x100, 0xfff), { { 0x401, 0xfff } } },
    { true, Region(0x100, 0xeff), { { 0x401, 0xbff } } },
    { true, Region(0x10000000, 0x1fffffff), { { 0x10000001, 0x1fffffff } } },
    // No whole 1 KiB block inside: no descriptor rather than one that wraps
    // to the top of the address space.
    { true, Region(0x100, 0x2ff), {} },
    { true, Region(0x100, 0x6ff), {} },
    { true, Region(0x100, 0x7ff), { { 0x401, 0x7ff } } },
    // Regions grow to whole 1 KiB blocks, up to the block of their last
    // byte, also where that byte opens a block.
    { false, Region(0x400, 0x8ff, ".k", Region::Kernel), { { 0x402, 0xbff } } },
    { false, Region(0x400, 0x800, ".k", Region::Kernel), { { 0x402, 0xbff } } },
    { false, Region(0x400, 0x7ff, ".k", Region::Kernel), { { 0x402, 0x7ff } } },
    { false, Region(0x400, 0x401, ".k", Region::Kernel), { { 0x402, 0x7ff } } },
    // A moved module of 4097 bytes: its last byte is not free RAM.
    { false, Region(0x5000, 0x6000, ".r", Region::Root, 7), { { 0x507e, 0x63ff } } },
    { false, Region(0xfffff000, 0xffffffff, ".k", Region::Kernel),
      { { 0xfffff002, 0xffffffff } } },
    { false, Region(0x0, 0xfff, ".a", Region::Arch, 3), { { 0x3f, 0xfff } } },
    { false, Region(0x5000, 0x5fff, ".r", Region::Root, 7), { { 0x507e, 0x5fff } } },
    { false, Region(0x5123, 0x5456, ".s", Region::Sigma0), { { 0x5003, 0x57ff } } },
    { false, Region(0x6000, 0x6fff, ".i", Region::Info, 2), { { 0x602d, 0x6fff } } },
    // Only four bits of the sub-type fit.
    { false, Region(0x7000, 0x7fff, ".r", Region::Root, 0x13), { { 0x703e, 0x7fff } } },
    { false, Region(0x8000, 0x8fff, ".b", Region::Boot, 5), {} },
    { false, Region(0x8000, 0x8fff, ".m", Region::Ram), {} },
    { false, Region(0x8000, 0x8fff, ".n", Region::No_mem), {} },
    { false, Region(0x9000, 0x9fff, ".x", Region::Type(9)), { { 0x9002, 0x9fff } } },
  };

  for (Case const &c : cases)
    {
      SetUp();
      (c.is_ram ? ram_list : reg_list).add(c.r);
      run();
      EXPECT_EQ(c.words, written())
        << std::hex << c.r.begin() << "-" << c.r.end() << " type " << c.r.type();
    }
}

TEST_F(Kip_init, ram_first_then_regions_in_list_order)
{
  ram_list.add(Region(0x0, 0x3fffffff));
  ram_list.add(Region(0x80000000, 0x8fffffff));
  reg_list.add(Region(0x8000, 0x8fff, ".k", Region::Kernel));
  reg_list.add(Region(0x10000, 0x10fff, ".b", Region::Boot));
  reg_list.add(Region(0x20000, 0x20fff, ".s", Region::Sigma0));
  run();
  EXPECT_EQ((std::vector<std::pair<qz_umword_t, qz_umword_t>>{
               { 0x00000001, 0x3fffffff }, { 0x80000001, 0x8fffffff },
               { 0x00008002, 0x00008fff }, { 0x00020003, 0x00020fff } }),
            written());

  // With no regions only RAM is described.
  SetUp();
  ram_list.add(Region(0x0, 0x3fffffff));
  run();
  EXPECT_EQ(1u, written().size());
}

TEST_F(Kip_init, entry_points_boot_information_and_platform_name)
{
  memset(kip()->platform_info.name, 0xff, sizeof(kip()->platform_info.name));
  std::string out = run();
  EXPECT_EQ("  Sigma0 config    ip:00200000 sp:00001234\n"
            "  Roottask config  ip:00300000 sp:00005678\n", out);
  EXPECT_EQ(0x200000u, kip()->sigma0_eip);
  EXPECT_EQ(0x300000u, kip()->root_eip);
  EXPECT_EQ((unsigned long)&mbi_dummy, kip()->user_ptr);
  EXPECT_EQ(std::string("rpi\0\0\0\0\0\0\0\0\0\0\0\0\0", 16),
            std::string(kip()->platform_info.name, 16));
  // Stack pointers and the kernel's half of mem_info stay as they are.
  EXPECT_EQ(0x1234u, kip()->sigma0_esp);
  EXPECT_EQ(Desc_offset << 16 | Slots, kip()->mem_info);
}

TEST_F(Kip_init, version_check)
{
  kip()->version = 0x87ab4444;     // differs only in bits 16 to 23
  run();
  EXPECT_EQ(0x200000u, kip()->sigma0_eip);

  for (qz_umword_t v : { 0x87004445u, 0x88004444u, 0u })
    {
      SetUp();
      kip()->version = v;
      std::string out = expect_reboot([&] { call(); });
      EXPECT_NE(std::string::npos,
                out.find("cannot load kernels other than Morvek\n")) << v;
      EXPECT_EQ(0u, kip()->sigma0_eip);
    }

  // The version comes first, whatever the descriptor area's place.
  for (unsigned area : { 340u << 16 | 3, 0x402u << 16 | 3, 0xfff8u << 16 | 2 })
    {
      SetUp();
      kip()->version = 0x86004444;
      kip()->mem_info = area;
      std::string out = expect_reboot([&] { call(); });
      EXPECT_EQ(0u, out.find("cannot load kernels other than Morvek\n"))
        << std::hex << area << ": " << out;
    }
}

TEST_F(Kip_init, descriptor_area_place_and_bound)
{
  ram_list.add(Region(0x0, 0xfffff));
  reg_list.add(Region(0x8000, 0x8fff, ".k", Region::Kernel));
  reg_list.add(Region(0x9000, 0x9fff, ".b", Region::Boot));
  reg_list.add(Region(0xa000, 0xafff, ".r", Region::Root, 7));

  // Right behind the KIP record is fine.
  kip()->mem_info = 344u << 16 | 3;
  run();
  Mem_desc const *md = reinterpret_cast<Mem_desc const *>(page + 344);
  EXPECT_EQ(0x1u, md[0]._l);
  EXPECT_EQ(0xa07eu, md[2]._l);
  // Exactly as many slots as descriptors: the next word is untouched.
  EXPECT_EQ(0xa5a5a5a5u, md[3]._l);

  // On 4 bytes behind the record: the descriptors are 32-bit words.
  SetUp();
  ram_list.add(Region(0x0, 0xfffff));
  kip()->mem_info = 348u << 16 | 3;
  run();
  EXPECT_EQ(0x1u, reinterpret_cast<Mem_desc const *>(page + 348)->_l);

  // Inside the record: an assertion.
  kip()->mem_info = 340u << 16 | 3;
  std::string out = expect_reboot([&] { call(); });
  EXPECT_NE(std::string::npos,
            out.find("Assertion `(unsigned long)md - (unsigned long)qzi >= "
                     "sizeof(*qzi)' failed.")) << out;

  // Past the kernel's segment: refused before anything is written.
  SetUp();
  ram_list.add(Region(0x0, 0xfffff));
  kip()->mem_info = (sizeof(page) - 8) << 16 | 2;
  out = expect_reboot([&] { call(); });
  EXPECT_NE(std::string::npos, out.find("KIP memory descriptors at ")) << out;
  EXPECT_NE(std::string::npos,
            out.find(": not inside the kernel's loaded segments\n")) << out;
  EXPECT_EQ(0u, kip()->sigma0_eip);

  // Too few slots: a panic before anything is written.
  SetUp();
  ram_list.add(Region(0x0, 0xfffff));
  reg_list.add(Region(0x8000, 0x8fff, ".k", Region::Kernel));
  reg_list.add(Region(0xa000, 0xafff, ".r", Region::Root, 7));
  kip()->mem_info = Desc_offset << 16 | 2;
  ram_list.add(Region(0x200000, 0x2fffff));
  out = expect_reboot([&] { call(); });
  EXPECT_NE(std::string::npos,
            out.find("KIP memory descriptor area too small: 4 descriptors "
                     "needed, 2 slots\n")) << out;
  EXPECT_TRUE(written().empty());
  EXPECT_EQ(0u, kip()->sigma0_eip);
}

TEST(Kip_strings, version_and_features)
{
  struct Case
  {
    std::string strings;
    bool has_hyp;
  };
  Case const cases[] = {
    { std::string("Morvek 1.0\0arm:hyp\0", 19), true },
    { std::string("Morvek 1.0\0pf:rpi\0arm:hyp\0", 26), true },
    { std::string("Morvek 1.0\0arm:hyp2\0xarm:hyp\0arm:hy\0", 36), false },
    { std::string("Morvek 1.0\0", 11), false },
    // The version text itself is not a feature.
    { std::string("arm:hyp\0", 8), false },
  };
  for (Case const &c : cases)
    {
      Test_kip k(c.strings);
      EXPECT_STREQ(c.strings.c_str(), qz_kip_version_string(k.kip()));
      EXPECT_EQ(c.has_hyp, qz_kip_kernel_has_feature(k.kip(), "arm:hyp"))
        << c.strings;
    }
}

}

// The image registry on images written by the image builder (see
// tests/tools/CMakeLists.txt for their content), loaded into memory at the
// loader's link address or elsewhere.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/mman.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "boot_modules.h"
#include "module_digests.h"
#include "region.h"
#include "test_platform.h"

#ifndef KELVARINE_TEST_IMAGE_DIR
#error "KELVARINE_TEST_IMAGE_DIR must name the directory of the test images"
#endif

using testing::HasSubstr;

namespace {

constexpr unsigned long Link_address = 0x01000000;
// Somewhere else below 2 GiB, where the rebased 64-bit fields stay clean.
constexpr unsigned long Other_address = 0x03000000;
constexpr char Loader_cmdline[] = "-wait -modaddr=0x02000000";

struct Expected_module
{
  Mod_info_flags type;
  char const *name;
  char const *cmdline;
  std::string data;             // empty: an ELF payload
};

// The tests address these by index and also count on the contents: record 3 has 18 (0x12) bytes of
// data, record 4 has 4400 (0x1130), more than one 4 KiB page.
std::vector<Expected_module> const standard_modules = {
  {Mod_info_flag_mod_kernel, "kern", "kern -nokdg -esc", ""},
  {Mod_info_flag_mod_sigma0, "sigma0", "sigma0", ""},
  {Mod_info_flag_mod_roottask, "moe", "moe --init rom/hello", ""},
  {Mod_info_flag_mod_unspec, "alpha.txt", "alpha.txt", "alpha module data\n"},
  {Mod_info_flag_mod_unspec, "rom/beta", "rom/beta", [] {
     std::string s;
     for (int i = 0; i < 1100; ++i)
       s += "beta";
     return s;
   }()},
};

char const *low(unsigned long long v)
{ return reinterpret_cast<char const *>(static_cast<unsigned long>(v)); }

// A missing file is reported but not fatal here: the result is empty, mmap refuses the length 0,
// and Loaded_image ends up with a null base.
std::vector<char> read_image(char const *name)
{
  std::string path = std::string(KELVARINE_TEST_IMAGE_DIR) + "/" + name + ".img";
  std::ifstream f(path, std::ios::binary);
  EXPECT_TRUE(f) << "cannot open " << path;
  return std::vector<char>(std::istreambuf_iterator<char>(f), {});
}

// An image in memory of its own, at a fixed address.
class Loaded_image
{
public:
  // A constructor cannot use the ASSERT macros, so a failure is recorded and base stays null;
  // tests check base before they touch anything else.
  Loaded_image(char const *name, unsigned long at = Other_address)
  {
    std::vector<char> file = read_image(name);
    _size = file.size();
    // The flag makes the mapping fail instead of replacing one already at this address. A kernel
    // that does not know it takes the address as a hint, hence the comparison of p with at below.
    void *p = mmap(reinterpret_cast<void *>(at), _size, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE,
                   -1, 0);
    if (p == MAP_FAILED || p != reinterpret_cast<void *>(at))
      {
        ADD_FAILURE() << "cannot map " << name << " at 0x" << std::hex << at;
        return;
      }
    std::memcpy(p, file.data(), _size);
    // The magic ends in its NUL; the 32 bytes are unique in the image.
    void *ii = memmem(p, _size, IMAGE_INFO_MAGIC, sizeof(IMAGE_INFO_MAGIC));
    if (!ii)
      {
        ADD_FAILURE() << "no Image_info in " << name;
        munmap(p, _size);
        return;
      }
    // Set last: a non-null base means that info and recorded are valid as well and that the
    // destructor has a mapping to release.
    base = static_cast<char *>(p);
    info = static_cast<Image_info *>(ii);
    recorded = *info;
  }
  // Frees the fixed address again, so that the next image, often in the next round of a loop, can
  // be mapped there.
  ~Loaded_image() { if (base) munmap(base, _size); }
  Loaded_image(Loaded_image const &) = delete;

  // Converts the module table, with the module data from the recorded
  // module_data_start to the end of the file.
  void init()
  {
    init_modules_infos(info, base, data_start(), base + _size);
  }

  char *data_start() const
  {
    // Taken from the recorded values, so the result is the same before and after the rebasing: in
    // the relative image 0x01002000 - 0x01000000 gives offset 0x2000, thus 0x03002000 when loaded
    // at Other_address.
    return base + (recorded.module_data_start - recorded.start_of_binary);
  }

  char *end() const { return base + _size; }

  // The module table from the header to the end of the last string.
  std::string table() const
  {
    // Uses the globals the last conversion set, so init() must have run on this image and the
    // image must still be mapped. modinfo_max_payload_addr lies one past the last string's NUL.
    char const *h = reinterpret_cast<char const *>(mod_header);
    return std::string(h, low(modinfo_max_payload_addr) - h);
  }

  char *base = nullptr;
  Image_info *info = nullptr;
  Image_info recorded{};

private:
  size_t _size = 0;
};

// Checks everything the registry offers on a resolved standard image.
void expect_standard_table(Loaded_image const &img)
{
  Boot_modules_image_mode reg;
  ASSERT_EQ(reg.num_modules(), standard_modules.size());
  // module_header is an offset from the image's start, not an address, so the recorded value holds
  // wherever the image is loaded.
  EXPECT_EQ(reinterpret_cast<char *>(mod_header),
            img.base + img.recorded.module_header);
  EXPECT_EQ(reinterpret_cast<char *>(module_infos),
            reinterpret_cast<char *>(mod_header) + sizeof(Mod_header));
  EXPECT_TRUE(mod_header->flags & Mod_header_flag_direct_addressing);
  EXPECT_STREQ(mod_info_mbi_cmdline(mod_header), Loader_cmdline);
  EXPECT_EQ(mod_end_iter(), module_infos + standard_modules.size());

  unsigned long long highest = 0;
  for (unsigned i = 0; i < standard_modules.size(); ++i)
    {
      SCOPED_TRACE(i);
      Expected_module const &e = standard_modules[i];
      Mod_info const &m = module_infos[i];
      EXPECT_TRUE(m.flags & Mod_info_flag_direct_addressing);
      EXPECT_EQ(m.flags & Mod_info_flag_mod_mask, (unsigned long long)e.type);
      EXPECT_EQ(Boot_modules::is_base_module(&m), e.type != Mod_info_flag_mod_unspec);
      EXPECT_STREQ(low(m.cmdline), e.cmdline);
      EXPECT_EQ(strlen(low(m.md5sum_compr)), 32u);
      EXPECT_STREQ(low(m.md5sum_compr), low(m.md5sum_uncompr));
      // 32 hex digits and the NUL make 33 bytes, so this is the address right behind the digest.
      highest = std::max(highest, m.md5sum_uncompr + 33);

      Boot_modules::Module mod = reg.module(i, true);
      Boot_modules::Module same = reg.module(i, false);
      EXPECT_EQ(mod.start, same.start);
      EXPECT_EQ(mod.end, same.end);
      EXPECT_EQ(mod.cmdline, same.cmdline);
      // The name, not the command line with its arguments.
      EXPECT_STREQ(mod.cmdline, e.name);
      EXPECT_EQ(mod.start, low(m.start));
      EXPECT_EQ((unsigned long)mod.start % 4096, 0u);
      EXPECT_GT(mod.start, img.base);
      // Of an ELF payload just the magic is compared. The literal is split because the E of ELF
      // would otherwise be read as another digit of the hex escape.
      if (e.data.empty())
        EXPECT_EQ(std::string(mod.start, 4), "\x7f" "ELF");
      else
        EXPECT_EQ(std::string(mod.start, mod.size()), e.data);
    }
  // The last record's second digest is the highest-addressed string.
  EXPECT_EQ(modinfo_max_payload_addr, highest);
  EXPECT_EQ(low(modinfo_max_payload_addr)[-1], '\0');
}

TEST(Boot_modules_image, relative_image_loaded_elsewhere_is_rebased)
{
  Loaded_image img("relative");
  ASSERT_NE(img.base, nullptr);
  img.init();

  // Signed, so that it also holds for an image loaded below its link address. Here it is
  // 0x03000000 - 0x01000000 = 0x02000000, which is added to the four addresses checked below; the
  // offset module_header is left alone.
  long long d = (long long)(long)img.base - (long long)Link_address;
  EXPECT_EQ(img.recorded.start_of_binary, Link_address);
  EXPECT_EQ(img.info->start_of_binary, (unsigned long)img.base);
  EXPECT_EQ(img.info->end_of_binary, img.recorded.end_of_binary + d);
  EXPECT_EQ(img.info->module_data_start, img.recorded.module_data_start + d);
  EXPECT_EQ(img.info->bin_addr_end_bin, img.recorded.bin_addr_end_bin + d);
  EXPECT_EQ(img.info->module_header, img.recorded.module_header);
  expect_standard_table(img);
}

TEST(Boot_modules_image, zero_end_word_address_is_not_rebased)
{
  Loaded_image img("relative");
  ASSERT_NE(img.base, nullptr);
  // A 0 is no address and must stay 0; adding the difference would turn it into the bogus address
  // 0x02000000.
  img.info->bin_addr_end_bin = 0;
  img.init();
  EXPECT_EQ(img.info->bin_addr_end_bin, 0u);
  EXPECT_EQ(img.info->start_of_binary, (unsigned long)img.base);
}

TEST(Boot_modules_image, resolving_twice_changes_nothing)
{
  Loaded_image img("relative");
  ASSERT_NE(img.base, nullptr);
  img.init();
  std::string once = img.table();
  Image_info info_once = *img.info;
  // The second run finds start_of_binary equal to the running address and the records marked
  // direct, so there is nothing left to add. A run that ignored either would shift the addresses
  // twice.
  img.init();
  EXPECT_EQ(img.table(), once);
  EXPECT_EQ(std::memcmp(img.info, &info_once, sizeof(Image_info)), 0);
}

// At the link address every addressing mode must give the same absolute
// table; the direct image's table must come through untouched.
TEST(Boot_modules_image, all_addressing_modes_resolve_alike_at_link_address)
{
  // Outlives the inner scope, which has to end before the loop: its image occupies the link
  // address the other two are loaded at.
  std::string direct;
  {
    Loaded_image img("direct", Link_address);
    ASSERT_NE(img.base, nullptr);
    std::string before(img.base + img.recorded.module_header,
                       sizeof(Mod_header) + 5 * sizeof(Mod_info));
    img.init();
    expect_standard_table(img);
    direct = img.table();
    EXPECT_EQ(direct.substr(0, before.size()), before);
  }
  for (char const *mode : {"mixed", "relative"})
    {
      SCOPED_TRACE(mode);
      Loaded_image img(mode, Link_address);
      ASSERT_NE(img.base, nullptr);
      img.init();
      expect_standard_table(img);
      EXPECT_EQ(img.table(), direct);
    }
}

TEST(Boot_modules_image, mixed_image_shifts_only_its_relative_records)
{
  Loaded_image img("mixed", Link_address);
  ASSERT_NE(img.base, nullptr);
  Mod_header *hdr = reinterpret_cast<Mod_header *>(img.base + img.recorded.module_header);
  ASSERT_TRUE(hdr->flags & Mod_header_flag_direct_addressing);
  std::vector<Mod_info> before(reinterpret_cast<Mod_info *>(hdr + 1),
                               reinterpret_cast<Mod_info *>(hdr + 1) + 5);
  img.init();
  for (unsigned i = 0; i < before.size(); ++i)
    {
      SCOPED_TRACE(i);
      // A relative field counts from the address of its own record, so the shift differs from
      // record to record; a direct record is left as it is.
      unsigned long long shift = (before[i].flags & Mod_info_flag_direct_addressing)
                                 ? 0 : (unsigned long)&module_infos[i];
      // Pins down the test image itself: even records are relative, odd ones direct, so both ways
      // are exercised in one table.
      EXPECT_EQ(i % 2 ? 0u : (unsigned long)&module_infos[i], shift);
      EXPECT_EQ(module_infos[i].start, before[i].start + shift);
      EXPECT_EQ(module_infos[i].name, before[i].name + shift);
      EXPECT_EQ(module_infos[i].cmdline, before[i].cmdline + shift);
      EXPECT_EQ(module_infos[i].md5sum_compr, before[i].md5sum_compr + shift);
      EXPECT_EQ(module_infos[i].md5sum_uncompr, before[i].md5sum_uncompr + shift);
      EXPECT_EQ(module_infos[i].attrs, before[i].attrs);
      EXPECT_EQ(module_infos[i].size, before[i].size);
    }
}

// A record whose digests were moved beyond all other strings: the block
// must grow to cover them, whatever record they belong to.
TEST(Boot_modules_image, far_digest_extends_the_information_block)
{
  Loaded_image img("direct", Link_address);
  ASSERT_NE(img.base, nullptr);
  img.init();
  unsigned long long normal_end = modinfo_max_payload_addr;

  // 100 bytes behind the last string leaves a gap, so the new end cannot be reached by just adding
  // up the strings' lengths.
  char *far = const_cast<char *>(low(normal_end)) + 100;   // still in the page
  strcpy(far, "0123456789abcdef0123456789abcdef");
  module_infos[0].md5sum_uncompr = (unsigned long)far;
  img.init();
  EXPECT_EQ(modinfo_max_payload_addr, (unsigned long)far + 33);
}

class Offset_platform : public Test_platform
{
public:
  // Makes physical and virtual addresses differ by 1 GiB, so a mix-up of the two shows.
  qz_uint64_t to_phys(qz_addr_t a) override { return a + 0x40000000ull; }
};

struct Regions_fixture : testing::Test
{
  Region store[32];
  void SetUp() override { regions.init(store, "regions"); }

  // Returns every region on the list, the .modinfo one included, not just those of modules.
  static std::vector<Region> module_regions()
  {
    std::vector<Region> r;
    for (Region *i = regions.begin(); i != regions.end(); ++i)
      r.push_back(*i);
    return r;
  }
};

using Boot_modules_image_regions = Regions_fixture;

TEST_F(Boot_modules_image_regions, reserves_information_block_and_modules)
{
  Loaded_image img("relative");
  ASSERT_NE(img.base, nullptr);
  img.init();
  // Noted before reserve(), which replaces each start by its physical address.
  std::vector<unsigned long long> starts;
  for (Mod_info *m = module_infos; m != mod_end_iter(); ++m)
    starts.push_back(m->start);

  // Installed before reserve(), which asks the current platform for physical addresses.
  Test_platform platform;
  Platform_scope scope(&platform);
  Boot_modules_image_mode reg;
  reg.reserve();

  auto list = module_regions();
  // One region for the information block and one per module, 6 in total; neighbouring modules must
  // not be merged.
  ASSERT_EQ(list.size(), 1 + standard_modules.size());
  Region const *info = nullptr;
  for (Region const &r : list)
    if (r.name() && !strcmp(r.name(), ".modinfo"))
      info = &r;
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->begin(), (unsigned long)mod_header);
  // The last three bytes of the block stay outside the region.
  EXPECT_EQ(info->end(), modinfo_max_payload_addr - 4);
  EXPECT_EQ(info->type(), Region::Boot);
  EXPECT_EQ(info->sub_type(), 0);

  for (unsigned i = 0; i < standard_modules.size(); ++i)
    {
      SCOPED_TRACE(i);
      EXPECT_EQ(module_infos[i].start, starts[i]);   // identity to_phys
      // A region built from a single address serves as the search key; find() returns the one that
      // contains it.
      Region const *found = regions.find(Region(starts[i]));
      ASSERT_NE(found, nullptr);
      EXPECT_EQ(found->begin(), starts[i]);
      EXPECT_EQ(found->size(), module_infos[i].size);
      // Compares pointers, not text: a module's region carries the constant Mod_reg itself.
      EXPECT_EQ(found->name(), Boot_modules::Mod_reg);
      EXPECT_EQ(found->type(), Region::Boot);
      EXPECT_EQ(found->sub_type(), (short)i);
    }
}

TEST_F(Boot_modules_image_regions, module_starts_become_physical)
{
  Loaded_image img("relative");
  ASSERT_NE(img.base, nullptr);
  img.init();
  unsigned long long first = module_infos[0].start;

  Offset_platform platform;
  Platform_scope scope(&platform);
  Boot_modules_image_mode().reserve();

  // The record and the region must agree on the physical address, 0x03003000 becoming 0x43003000
  // for example.
  EXPECT_EQ(module_infos[0].start, first + 0x40000000ull);
  Region const *r = regions.find(Region(first + 0x40000000ull));
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->name(), Boot_modules::Mod_reg);
}

TEST_F(Boot_modules_image_regions, move_module_follows_the_data)
{
  Loaded_image img("relative");
  ASSERT_NE(img.base, nullptr);
  img.init();
  constexpr unsigned long Dest = 0x05000000;
  // Two pages, as the 4400 bytes of module 4 do not fit into one.
  void *dest = mmap(reinterpret_cast<void *>(Dest), 0x2000, PROT_READ | PROT_WRITE,
                    MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
  ASSERT_EQ(dest, reinterpret_cast<void *>(Dest));
  Region ram_store[4];
  ram.init(ram_store, "RAM");
  ram.add(Region::start_size(Dest, 0x2000, ".ram", Region::Ram));

  Test_platform platform;
  Platform_scope scope(&platform);
  Boot_modules_image_mode reg;
  Boot_modules::Module before = reg.module(4);
  // Copied first, so that the comparison does not depend on what the old location holds after the
  // move.
  std::string data(before.start, before.size());
  capture_stdout([&] { reg.move_module(4, dest); });

  EXPECT_EQ(module_infos[4].start, (unsigned long long)Dest);
  Boot_modules::Module after = reg.module(4);
  EXPECT_EQ(after.start, static_cast<char const *>(dest));
  EXPECT_EQ(std::string(after.start, after.size()), data);
  // The strings stay in the table when the data moves, so the earlier pointer can still be read.
  EXPECT_STREQ(after.cmdline, before.cmdline);
  munmap(dest, 0x2000);
}

TEST(Boot_modules_image, mod_region_names_by_pointer_and_index)
{
  Boot_modules_image_mode reg;
  Region r = reg.mod_region(7, 0x5000, 0x1001, Region::Root);
  EXPECT_EQ(r.begin(), 0x5000u);
  // The end is inclusive: 0x5000 + 0x1001 - 1 = 0x6000.
  EXPECT_EQ(r.end(), 0x6000u);
  EXPECT_EQ(r.name(), Boot_modules::Mod_reg);
  EXPECT_STREQ(r.name(), ".Module");
  EXPECT_EQ(r.type(), Region::Root);
  EXPECT_EQ(r.sub_type(), 7);
}

TEST(Boot_modules_image, base_mod_idx_finds_first_of_each_type)
{
  struct Case { char const *image; Mod_info_flags type; int idx; };
  // dup_sigma0 holds sigma0 twice, at 2 and 3, of which the lower index wins, and no root task,
  // which gives -1.
  Case const cases[] = {
    {"relative", Mod_info_flag_mod_kernel, 0},
    {"relative", Mod_info_flag_mod_sigma0, 1},
    {"relative", Mod_info_flag_mod_roottask, 2},
    {"relative", Mod_info_flag_mod_unspec, 3},
    {"dup_sigma0", Mod_info_flag_mod_kernel, 0},
    {"dup_sigma0", Mod_info_flag_mod_unspec, 1},
    {"dup_sigma0", Mod_info_flag_mod_sigma0, 2},
    {"dup_sigma0", Mod_info_flag_mod_roottask, -1},
  };
  for (Case const &c : cases)
    {
      SCOPED_TRACE(std::string(c.image) + " type " + std::to_string(c.type));
      Loaded_image img(c.image);
      ASSERT_NE(img.base, nullptr);
      img.init();
      EXPECT_EQ(Boot_modules_image_mode().base_mod_idx(c.type), c.idx);
    }
}

TEST(Boot_modules_image, dup_sigma0_names_both)
{
  Loaded_image img("dup_sigma0");
  ASSERT_NE(img.base, nullptr);
  img.init();
  Boot_modules_image_mode reg;
  ASSERT_EQ(reg.num_modules(), 4u);
  EXPECT_STREQ(reg.module(2).cmdline, "s0a");
  EXPECT_STREQ(reg.module(3).cmdline, "s0b");
}

TEST(Boot_modules_image, images_without_post_processing_stop)
{
  char const post[] = "kelvarine ELF file post-processing did not run";
  struct Case
  {
    char const *what;
    void (*spoil)(Image_info *, char *base);   // on the recorded values
  };
  // The rebasing adds base - start_of_binary, so storing start_of_binary - base makes the sum 0:
  // 0x01000000 - 0x03000000 is -0x02000000 and the difference adds 0x02000000 again. Storing a
  // plain 0 would give 0x02000000 instead, and the check after the rebasing would not see a
  // missing value.
  Case const cases[] = {
    {"version 0", [](Image_info *i, char *) { i->version = 0; }},
    // Tested after rebasing: zero once shifted to the running address.
    {"no end_of_binary",
     [](Image_info *i, char *base) { i->end_of_binary = i->start_of_binary - (unsigned long)base; }},
    {"no module_data_start",
     [](Image_info *i, char *base) { i->module_data_start = i->start_of_binary - (unsigned long)base; }},
    {"no module_header", [](Image_info *i, char *) { i->module_header = 0; }},
    {"unprocessed image", [](Image_info *i, char *) { memset(i, 0, sizeof(*i)); }},
  };
  for (Case const &c : cases)
    {
      SCOPED_TRACE(c.what);
      Loaded_image img("relative");
      ASSERT_NE(img.base, nullptr);
      c.spoil(img.info, img.base);
      std::string out = expect_reboot([&] { img.init(); });
      EXPECT_THAT(out, HasSubstr(post));
    }
}

TEST(Boot_modules_image, other_format_versions_are_refused_with_both_numbers)
{
  // The neighbours of 2 and the largest value, which must be printed unsigned. 0 is left out, as
  // it is reported as missing post-processing.
  for (unsigned v : {1u, 3u, 0xffffffffu})
    {
      SCOPED_TRACE(v);
      Loaded_image img("relative");
      ASSERT_NE(img.base, nullptr);
      img.info->version = v;
      std::string out = expect_reboot([&] { img.init(); });
      EXPECT_THAT(out, HasSubstr("Image_info version " + std::to_string(v)
                                 + ": this loader reads version 2 only"));
    }
}

// "-verify": the digests the image builder stored match; a changed byte, a
// changed or a missing digest stop the boot naming the module.
TEST(Boot_modules_image, module_digests_are_verified)
{
  {
    Loaded_image img("relative");
    ASSERT_NE(img.base, nullptr);
    img.init();
    EXPECT_EQ(capture_stdout([] { verify_module_digests(); }),
              "  MD5 digests of 5 modules verified\n");
  }

  struct Case
  {
    char const *what;
    void (*spoil)();
    char const *panic;
  };
  // These run on the converted table, where starts and digests are absolute addresses. Flipping
  // the lowest bit of the first digest character changes the text but keeps its length of 32; a
  // digest address of 0 means there is none, which has to count as corrupt instead of being
  // skipped.
  Case const cases[] = {
    {"a module byte", [] { ++*const_cast<char *>(low(module_infos[3].start + 5)); },
     "Module 3 'alpha.txt' corrupt: MD5 "},
    {"the digest text",
     [] { *const_cast<char *>(low(module_infos[4].md5sum_compr)) ^= 1; },
     "Module 4 'rom/beta' corrupt: MD5 "},
    {"no digest", [] { module_infos[0].md5sum_compr = 0; },
     "Module 0 'kern' corrupt: MD5 "},
  };
  for (Case const &c : cases)
    {
      SCOPED_TRACE(c.what);
      Loaded_image img("relative");
      ASSERT_NE(img.base, nullptr);
      img.init();
      c.spoil();
      std::string out = expect_reboot([] { verify_module_digests(); });
      EXPECT_THAT(out, HasSubstr(c.panic));
    }
}

// Declared separately because GCC takes the attribute on a declaration but not on a definition; it
// has the compiler check the arguments against the format.
std::string fmt(char const *f, ...) __attribute__((format(printf, 1, 2)));
std::string fmt(char const *f, ...)
{
  // Text beyond 255 characters would be cut, and the exact comparison of the panic text would then
  // fail.
  char buf[256];
  va_list a;
  va_start(a, f);
  vsnprintf(buf, sizeof(buf), f, a);
  va_end(a);
  return buf;
}

// The relative image as stored, before the conversion: its header and
// records, and where the conversion will find things.
struct Raw_table
{
  Loaded_image &img;

  // Uses the recorded offset, so it still finds the real header after a case has changed
  // module_header in the image.
  Mod_header *hdr() const
  { return reinterpret_cast<Mod_header *>(img.base + img.recorded.module_header); }
  // Counts from the header's end instead of following mods, so a spoiled mods does not mislead it.
  Mod_info *rec(unsigned i) const
  { return reinterpret_cast<Mod_info *>(hdr() + 1) + i; }
  unsigned long addr(void const *p) const
  { return reinterpret_cast<unsigned long>(p); }
  // Where a relative field of record i points.
  unsigned long long at(unsigned i, unsigned long long field) const
  { return addr(rec(i)) + field; }
  // The inverse of at(). The subtraction may wrap when the target lies below the record; at() adds
  // the record's address again and wraps back.
  void point(unsigned i, unsigned long long *field, unsigned long long to) const
  { *field = to - addr(rec(i)); }
  unsigned long data() const { return addr(img.data_start()); }
  unsigned long strings() const { return addr(rec(5)); }
};

// Every field of the table is checked before anything reads through it:
// the module header, the record array, every string (with its NUL) and
// every module's data lie inside the module data, behind one another, and
// the panic names the record, the field and the values.
TEST(Boot_modules_image, table_fields_outside_the_image_stop_with_the_field)
{
  struct Case
  {
    char const *what;
    unsigned long cut;                    // bytes the end word leaves out
    void (*spoil)(Raw_table const &);
    std::string (*message)(Raw_table const &);
  };
  // Each case breaks one rule and leaves what is checked before it intact, so the expected panic
  // is the first one to strike. cut shortens the image from its end at offset 0xc000: 0xc000 -
  // 0x2200 leaves the end word at base + 0x2200.
  static Case const cases[] = {
    {"misaligned header", 0,
     [](Raw_table const &t) { t.img.info->module_header += 4; },
     [](Raw_table const &t) {
       return fmt("Image_info module_header 0x%llx: header at 0x%lx not "
                  "8-byte aligned", t.img.recorded.module_header + 4,
                  t.addr(t.hdr()) + 4);
     }},
    {"header in the loader", 0,
     [](Raw_table const &t) { t.img.info->module_header = 0x100; },
     [](Raw_table const &t) {
       // Offset 0x100 is aligned but lies below the module data, which starts at offset 0x2000.
       return fmt("Image_info module_header 0x100: header at 0x%lx outside "
                  "the module data [0x%lx, 0x%lx)", t.addr(t.img.base) + 0x100,
                  t.data(), t.addr(t.img.end()));
     }},
    {"header across the image end", 0,
     [](Raw_table const &t) {
       // The header takes 0x38 (56) bytes: it begins inside the image but would end 48 bytes
       // behind it.
       t.img.info->module_header = t.img.end() - t.img.base - 8;
     },
     [](Raw_table const &t) {
       return fmt("Image_info module_header 0x%lx: header at 0x%lx outside "
                  "the module data [0x%lx, 0x%lx)",
                  (unsigned long)(t.img.end() - t.img.base - 8),
                  t.addr(t.img.end()) - 8, t.data(), t.addr(t.img.end()));
     }},
    {"129 modules", 0,
     [](Raw_table const &t) { t.hdr()->num_mods = 129; },
     [](Raw_table const &) {
       return std::string("Mod_header num_mods 129: more than 128 modules");
     }},
    {"misaligned records", 0,
     [](Raw_table const &t) { t.hdr()->mods += 4; },
     [](Raw_table const &t) {
       // mods counts from the header: 0x38 is right behind it, 4 more gives 0x3c.
       return fmt("Mod_header mods 0x3c: records at 0x%lx not 8-byte aligned",
                  t.addr(t.rec(0)) + 4);
     }},
    {"records on the header", 0,
     [](Raw_table const &t) { t.hdr()->mods = 0; },
     [](Raw_table const &t) {
       return fmt("Mod_header mods 0x0: 5 records at 0x%lx outside [0x%lx, "
                  "0x%lx), behind the header", t.addr(t.hdr()),
                  t.addr(t.rec(0)), t.addr(t.img.end()));
     }},
    {"records across the image end", 0,
     [](Raw_table const &t) {
       t.hdr()->mods = t.img.end() - 96 - reinterpret_cast<char *>(t.hdr());
     },
     [](Raw_table const &t) {
       return fmt("Mod_header mods 0x%llx: 5 records at 0x%lx outside "
                  "[0x%lx, 0x%lx), behind the header", t.hdr()->mods,
                  t.addr(t.img.end()) - 96, t.addr(t.rec(0)),
                  t.addr(t.img.end()));
     }},
    {"end word cutting the records", 0xc000 - 0x2200,
     [](Raw_table const &) {},
     [](Raw_table const &t) {
       // The header at base + 0x2180 still fits, ending at 0x21b8; the records behind it have just
       // 0x48 (72) bytes up to the end word at 0x2200.
       return fmt("Mod_header mods 0x38: 5 records at 0x%lx outside [0x%lx, "
                  "0x%lx), behind the header", t.addr(t.rec(0)),
                  t.addr(t.rec(0)), t.data() + 0x200);
     }},
    {"end word below the module data", 0xc000 - 0x1000,
     [](Raw_table const &) {},
     [](Raw_table const &t) {
       return fmt("Image end 0x%lx (the entry code's end word) lies below "
                  "the module data at 0x%lx", t.addr(t.img.base) + 0x1000,
                  t.data());
     }},
    {"loader command line inside the header", 0,
     [](Raw_table const &t) { t.hdr()->mbi_cmdline = 8; },
     [](Raw_table const &t) {
       return fmt("Mod_header mbi_cmdline: string at 0x%lx outside [0x%lx, "
                  "0x%lx), behind the records", t.addr(t.hdr()) + 8,
                  t.strings(), t.addr(t.img.end()));
     }},
    {"name far outside", 0,
     [](Raw_table const &t) { t.rec(1)->name += 0x10000000; },
     [](Raw_table const &t) {
       // The panic gives just the index, since the name that would follow it is the bad string.
       return fmt("Module 1 name: string at 0x%llx outside [0x%lx, 0x%lx), "
                  "behind the records", t.at(1, t.rec(1)->name), t.strings(),
                  t.addr(t.img.end()));
     }},
    // A relative 0 is the record itself, not "no string".
    {"command line on its record", 0,
     [](Raw_table const &t) { t.rec(2)->cmdline = 0; },
     [](Raw_table const &t) {
       return fmt("Module 2 'moe' cmdline: string at 0x%lx outside [0x%lx, "
                  "0x%lx), behind the records", t.addr(t.rec(2)), t.strings(),
                  t.addr(t.img.end()));
     }},
    {"digest without its NUL", 0xc000 - 0xb130,
     [](Raw_table const &t) {
       // The digest now points into module 4's text, which runs from offset 0xa000 to 0xb130
       // without a NUL, and the end word cuts the image right there. The search has to stop at the
       // end word instead of reading on.
       t.point(4, &t.rec(4)->md5sum_uncompr, t.addr(t.img.base) + 0xb000);
     },
     [](Raw_table const &t) {
       return fmt("Module 4 'rom/beta' md5sum_uncompr: string at 0x%lx has no "
                  "NUL before the image end 0x%lx", t.addr(t.img.base) + 0xb000,
                  t.addr(t.img.base) + 0xb130);
     }},
    {"size near 4 GiB", 0,
     [](Raw_table const &t) { t.rec(4)->size = 0xfffff001; },
     [](Raw_table const &t) {
       // s is 64 bits wide, so the sum stays beyond 4 GiB. In 32 bits it would wrap to s - 0xfff,
       // an end below the start that a mere comparison with the image end would let pass.
       unsigned long long s = t.at(4, t.rec(4)->start);
       return fmt("Module 4 'rom/beta' start: data [0x%llx, 0x%llx) outside "
                  "the module data [0x%lx, 0x%lx)", s, s + 0xfffff001,
                  t.data(), t.addr(t.img.end()));
     }},
    {"data in the loader", 0,
     [](Raw_table const &t) {
       t.point(3, &t.rec(3)->start, t.addr(t.img.base) + 0x1000);
     },
     [](Raw_table const &t) {
       return fmt("Module 3 'alpha.txt' start: data [0x%lx, 0x%lx) outside "
                  "the module data [0x%lx, 0x%lx)", t.addr(t.img.base) + 0x1000,
                  t.addr(t.img.base) + 0x1012, t.data(), t.addr(t.img.end()));
     }},
    {"end word cutting a module", 0xc000 - 0xb000,
     [](Raw_table const &) {},
     [](Raw_table const &t) {
       // Module 4 starts at offset 0xa000 and takes 0x1130 bytes, so it ends at 0xb130, 0x130
       // bytes behind the end word.
       unsigned long long s = t.at(4, t.rec(4)->start);
       return fmt("Module 4 'rom/beta' start: data [0x%llx, 0x%llx) outside "
                  "the module data [0x%lx, 0x%lx)", s, s + 4400, t.data(),
                  t.addr(t.img.base) + 0xb000);
     }},
    {"data off its page", 0,
     [](Raw_table const &t) { t.rec(3)->start += 0x10; },
     [](Raw_table const &t) {
       return fmt("Module 3 'alpha.txt' start: data at 0x%llx not 4 KiB "
                  "aligned", t.at(3, t.rec(3)->start));
     }},
    {"data over the table", 0,
     [](Raw_table const &t) { t.point(4, &t.rec(4)->start, t.data()); },
     [](Raw_table const &t) {
       // The last record's second digest ends the table.
       return fmt("Module 4 'rom/beta' start: data [0x%lx, 0x%lx) overlaps "
                  "the module table [0x%lx, 0x%llx)", t.data(),
                  t.data() + 4400, t.addr(t.hdr()),
                  t.at(4, t.rec(4)->md5sum_uncompr) + 33);
     }},
    {"empty module", 0,
     [](Raw_table const &t) { t.rec(3)->size = 0; },
     [](Raw_table const &) {
       return std::string("Module 3 'alpha.txt' empty, modules must not have "
                          "zero size.");
     }},
  };
  for (Case const &c : cases)
    {
      SCOPED_TRACE(c.what);
      Loaded_image img("relative");
      ASSERT_NE(img.base, nullptr);
      // The cuts and offsets in the cases are worked out for exactly this size.
      ASSERT_EQ(img.end() - img.base, 0xc000);
      Raw_table t{img};
      // The case that lays module 4 over the table needs this gap: data from offset 0x2000 on,
      // 0x1130 bytes long, then covers the header at 0x2180.
      ASSERT_EQ(img.data_start() + 0x180, reinterpret_cast<char *>(t.hdr()));
      c.spoil(t);
      std::string message = c.message(t);   // from the fields as stored
      std::string out = expect_reboot([&] {
        // Called directly instead of through img.init() to pass an end that leaves out the cut
        // bytes.
        init_modules_infos(img.info, img.base, img.data_start(),
                           img.end() - c.cut);
      });
      // Compares all of the output, so nothing may be printed before the panic text; what follows
      // it is the prompt and message of the reboot path.
      EXPECT_EQ(out, message + "\n\n\x1b[1mKey press reboots...\x1b[m\n"
                     "Rebooting.\n\n");
    }
}

// In direct mode 0 stands for a missing string: the image boots without
// it (the module's regions and the boot information have their fallbacks).
TEST(Boot_modules_image, absent_strings_of_a_direct_table_are_skipped)
{
  Loaded_image img("direct", Link_address);
  ASSERT_NE(img.base, nullptr);
  // Sets mod_header and module_infos, through which the strings are removed below, and the end of
  // the full table.
  img.init();
  unsigned long long end = modinfo_max_payload_addr;
  mod_header->mbi_cmdline = 0;
  module_infos[4].name = 0;
  module_infos[4].cmdline = 0;
  module_infos[4].md5sum_compr = 0;
  module_infos[4].md5sum_uncompr = 0;
  // Must neither stop at a 0 nor count it when it computes the end of the table.
  img.init();
  EXPECT_EQ(mod_info_mbi_cmdline(mod_header), nullptr);
  EXPECT_EQ(Boot_modules_image_mode().module(4).cmdline, nullptr);
  // The last record's digests ended the table; the one before now does.
  EXPECT_EQ(modinfo_max_payload_addr, module_infos[3].md5sum_uncompr + 33);
  EXPECT_LT(modinfo_max_payload_addr, end);
}

} // namespace

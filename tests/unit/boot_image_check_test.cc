// The checks of a boot image held in memory, on the image builder's own
// images (every addressing mode of the module table) and on copies with
// one thing broken.

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "boot_image_check.h"
#include "mod_info.h"

#ifndef KELVARINE_TEST_IMAGE_DIR
#error "KELVARINE_TEST_IMAGE_DIR must name the directory of the test images"
#endif

namespace {

unsigned long const Link = 0x01000000;

std::vector<unsigned char> read_image(char const *name)
{
  std::string path = std::string(KELVARINE_TEST_IMAGE_DIR) + "/" + name + ".img";
  std::ifstream f(path, std::ios::binary);
  EXPECT_TRUE(f) << "cannot open " << path;
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(f), {});
}

class Kept_report : public Boot_image_report
{
public:
  void problem(char const *fmt, va_list args) override
  {
    char b[200];
    vsnprintf(b, sizeof(b), fmt, args);
    text = b;
  }

  std::string text;
};

std::string problem_of(std::vector<unsigned char> const &img)
{
  Kept_report r;
  bool ok = check_boot_image(img.data(), img.size(), Link, r);
  EXPECT_EQ(ok, r.text.empty());
  return r.text;
}

void put_word(std::vector<unsigned char> &img, std::size_t at, unsigned v)
{
  std::memcpy(&img[at], &v, 4);
}

std::size_t find(std::vector<unsigned char> const &img, char const *text,
                 std::size_t len)
{
  auto at = std::search(img.begin(), img.end(), text, text + len);
  EXPECT_NE(at, img.end()) << text;
  return at - img.begin();
}

TEST(BootImageCheck, ImagesOfTheBuilderPass)
{
  for (char const *n : { "relative", "direct", "mixed", "dup_sigma0" })
    EXPECT_EQ(problem_of(read_image(n)), "") << n;
}

struct Breakage
{
  char const *what;
  void (*brk)(std::vector<unsigned char> &);
  char const *problem;   // the start of the text
};

std::size_t info_at(std::vector<unsigned char> const &img)
{
  static char const magic[] = IMAGE_INFO_MAGIC;
  return find(img, magic, sizeof(magic));
}

std::vector<Breakage> const breakages = {
  { "no entry header", [](auto &i) { put_word(i, 0x24, 0); },
    "no zImage entry header" },
  { "linked elsewhere", [](auto &i) { put_word(i, 0x28, 0x8000); },
    "linked at 0x8000, not 0x1000000" },
  { "an end word that is not the file's end",
    [](auto &i) { put_word(i, 0x2c, Link + i.size() - 4); },
    "the entry header's image end" },
  { "cut short", [](auto &i) { i.resize(i.size() - 4096); put_word(i, 0x2c, Link + i.size()); },
    "module " },
  { "no Image_info", [](auto &i) { i[info_at(i)] ^= 1; },
    "no Image_info" },
  { "another format version",
    [](auto &i) { put_word(i, info_at(i) + offsetof(Image_info, version), 1); },
    "Image_info version 1, not" },
  { "a module header outside the image",
    [](auto &i) { put_word(i, info_at(i) + offsetof(Image_info, module_header), 8); },
    "module header at 0x1000008" },
  { "the module header's magic",
    [](auto &i) { static char const m[] = MOD_HEADER_MAGIC; i[find(i, m, 32)] ^= 1; },
    "the module header's magic is wrong" },
  { "a record's magic",
    [](auto &i) { static char const m[] = MOD_INFO_MAGIC; i[find(i, m, 32) + 3] ^= 1; },
    "module 0: the record's magic is wrong" },
  { "a module's byte changed",
    [](auto &i) { static char const d[] = "alpha module data"; i[find(i, d, 17)] ^= 1; },
    "module 3 'alpha.txt': its bytes do not give the stored digest" },
  { "a header that is too short to hold the entry header",
    [](auto &i) { i.resize(0x20); }, "32 bytes, shorter than the entry header" },
};

TEST(BootImageCheck, EachBreakageIsNamed)
{
  for (Breakage const &b : breakages)
    {
      std::vector<unsigned char> img = read_image("relative");
      b.brk(img);
      std::string p = problem_of(img);
      EXPECT_EQ(p.compare(0, std::strlen(b.problem), b.problem), 0)
        << b.what << ": " << p;
    }
}

} // namespace

#pragma once
// A KIP in host memory with a chosen list of version and feature strings.

#include <cstring>
#include <string>

#include "kip.h"

struct Test_kip
{
  // The strings start at this multiple of 16 behind the KIP, right after
  // the KIP record.
  enum { Strings_offset = 0x16 };

  alignas(4096) unsigned char mem[4096];

  // strings: NUL-separated texts, the first the kernel's version; the
  // terminating empty text is appended here.
  explicit Test_kip(std::string const &strings = std::string("version\0", 8))
  {
    std::memset(mem, 0, sizeof(mem));
    kip()->magic = Qz_KIP_MAGIC;
    kip()->offset_version_strings = Strings_offset;
    set_strings(strings);
  }

  qz_kernel_info_t *kip() { return reinterpret_cast<qz_kernel_info_t *>(mem); }

  char *strings() { return reinterpret_cast<char *>(mem) + 16 * Strings_offset; }

  void set_strings(std::string const &s)
  {
    std::memset(strings(), 0, mem + sizeof(mem) - (unsigned char *)strings());
    std::memcpy(strings(), s.data(), s.size());
  }

  // The string area up to and including the terminating empty text.
  std::string string_area()
  {
    char const *p = strings();
    while (*p)
      p += std::strlen(p) + 1;
    return std::string(strings(), p + 1 - strings());
  }
};

static_assert(16 * Test_kip::Strings_offset >= sizeof(qz_kernel_info_t),
              "strings behind the KIP record");

// The memory functions the compiler may call on its own (Key's zeroed
// buffer, structure copies). The kernel links no C library. Byte loops keep
// them free of unaligned accesses; the attribute keeps GCC from turning
// them back into calls of themselves.

#include <stddef.h>

#define NO_PATTERN_CALLS __attribute__((optimize("no-tree-loop-distribute-patterns")))

extern "C" {

NO_PATTERN_CALLS void *memset(void *d, int c, size_t n)
{
  unsigned char *p = static_cast<unsigned char *>(d);
  while (n--)
    *p++ = (unsigned char)c;
  return d;
}

NO_PATTERN_CALLS void *memcpy(void *d, void const *s, size_t n)
{
  unsigned char *p = static_cast<unsigned char *>(d);
  unsigned char const *q = static_cast<unsigned char const *>(s);
  while (n--)
    *p++ = *q++;
  return d;
}

}

// strstr() for the loader: the C library's version is a two-way search of
// almost 2 KiB, built for long needles in long texts. The loader looks for
// option names of a few letters in command lines, where the plain search
// is as fast and a tenth of the size.

#include <string.h>

extern "C" char *strstr(char const *haystack, char const *needle)
{
  for (;; ++haystack)
    {
      size_t i = 0;
      while (needle[i] && haystack[i] == needle[i])
        ++i;
      if (!needle[i])
        return const_cast<char *>(haystack);
      if (!haystack[i])
        return nullptr;
    }
}

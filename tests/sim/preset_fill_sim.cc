// Memory presetting on the host tests: the test owns the memory it names.

#include "preset_fill.h"

#include <string.h>

void preset_fill(unsigned long begin, unsigned long size, unsigned char val)
{
  memset(reinterpret_cast<void *>(begin), val, size);
}

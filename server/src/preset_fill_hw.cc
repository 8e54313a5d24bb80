// Memory presetting fills physical memory directly.

#include "preset_fill.h"

#include <string.h>

void preset_fill(unsigned long begin, unsigned long size, unsigned char val)
{
  memset(reinterpret_cast<void *>(begin), val, size);
}

#pragma once
// Little-endian fields read byte by byte: such data need not be aligned,
// and with the MMU off an unaligned word access faults.

#include "types.h"

inline qz_uint32_t read_le16(void const *p)
{
  unsigned char const *b = static_cast<unsigned char const *>(p);
  return b[0] | (b[1] << 8);
}

inline qz_uint32_t read_le32(void const *p)
{
  unsigned char const *b = static_cast<unsigned char const *>(p);
  return read_le16(b) | (read_le16(b + 2) << 16);
}

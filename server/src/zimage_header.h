#pragma once
// The ARM Linux zImage entry header at the start of the loader, through
// which boot stages learn the image's extent. Shared by the image tool and
// the loader's check of a received image.

enum : unsigned
{
  Zimage_magic_offset = 0x24,
  Zimage_start_offset = 0x28,   // link address of the first byte
  Zimage_end_offset   = 0x2c,   // one past the image's last byte
  Zimage_header_size  = 0x30,
  Zimage_magic        = 0x016f2818,
};

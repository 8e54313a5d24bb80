#pragma once
// A boot image held as bytes in memory (one received over the serial line)
// read as the image tool's --verify reads a file: the zImage entry header
// and its image end, Image_info found by its magic, the module table
// inside the image, every module in the module data from a page start,
// and each module against the MD5 digest stored for it. Every field is
// bounds-checked: the bytes may be anything.

#include <stdarg.h>

// Hears the first problem, as a printf format and its arguments.
class Boot_image_report
{
public:
  virtual void problem(char const *fmt, va_list args) = 0;

protected:
  ~Boot_image_report() = default;
};

// True when the size bytes at img pass; otherwise false, with the first
// problem told to report. link is the address the image must be linked at.
bool check_boot_image(unsigned char const *img, unsigned long size,
                      unsigned long link, Boot_image_report &report);

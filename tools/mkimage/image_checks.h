#pragma once
// The checks of --verify on an existing image: its entry header and stored
// end, Image_info, the module table and every module's place and digests.

#include <string>
#include <vector>

#include "image_contents.h"

struct Image_findings
{
  std::vector<std::string> problems;   // the image is not as it must be
  std::vector<std::string> warnings;   // it may still boot
};

// Checks img (read from data); the problems of reading it come first.
Image_findings check_image(Image_contents const &img, Bytes const &data);

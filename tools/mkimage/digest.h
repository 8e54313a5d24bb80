#pragma once
// The modules' digests as the image stores them.

#include <cstddef>
#include <cstdint>
#include <string>

// The MD5 digest of the bytes as 32 lowercase hexadecimal digits.
std::string md5_text(std::uint8_t const *data, std::size_t size);

#pragma once
// Whole-file reads and the atomic write of the finished image.

#include <cstdint>
#include <string>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

// The file's content; a missing, unreadable or non-regular file is an error
// naming the file.
Bytes read_file(std::string const &path);

// Writes data to a temporary file in the directory of path and renames it
// into place, so that path holds either its old content or the whole new
// image, never a part of it.
void write_file_atomic(std::string const &path, Bytes const &data);

#pragma once
// Whole-file reads, with their sizes checked before any byte is read, the
// checks on the output, and the atomic write of the finished image.

#include <cstdint>
#include <string>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

// The size of the regular file at path. A missing or unreadable file, one
// that is not a regular file (a FIFO, a device, a directory; opening it
// never blocks) and one of more than max_size bytes is an error naming the
// file ("what" says what the file is for: "module", "loader").
std::uint64_t file_size(std::string const &path, std::uint64_t max_size,
                        char const *what);

// The file's content. Refuses, before reading a byte, what file_size
// refuses, and a file that changes size while it is read.
Bytes read_file(std::string const &path, std::uint64_t max_size,
                char const *what);

// An input of the run, by the option that named it.
struct Input_file
{
  std::string path;
  std::string option;           // as the path's prefix: "--loader ", "--module kernel="
};

// Refuses an output that exists and is not a regular file (a symbolic
// link included), and an output that is one of the inputs.
void check_output(std::string const &path, std::vector<Input_file> const &inputs);

// Writes data to a temporary file in the directory of path and renames it
// into place, so that path holds either its old content or the whole new
// image, never a part of it. SIGINT, SIGTERM and SIGHUP during the write
// remove the temporary file before they end the tool.
void write_file_atomic(std::string const &path, Bytes const &data);

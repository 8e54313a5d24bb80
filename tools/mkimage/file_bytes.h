#pragma once
// Whole-file reads, with their sizes checked before any byte is read, the
// checks on the output, and the atomic write of the finished image.

#include <cstdint>
#include <string>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

// The size of the regular file at path. A missing or unreadable file, and
// one that is not a regular file (a FIFO, a device, a directory), is an
// error naming the file; opening it never blocks.
std::uint64_t file_size(std::string const &path);

// The file's content. Refuses, before reading a byte, what file_size
// refuses and a file of more than max_size bytes ("what" says what the file
// is for: "module", "loader"); refuses a file that changes size while it
// is read.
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

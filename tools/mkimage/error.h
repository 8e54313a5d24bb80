#pragma once
// Every bad input ends the tool with one message; the message names the
// offending file (or option) so the build log says what to fix.

#include <stdexcept>
#include <string>

struct Mkimage_error : std::runtime_error
{
  explicit Mkimage_error(std::string const &msg) : std::runtime_error(msg) {}
};

// "FILE: what"
inline Mkimage_error file_error(std::string const &file, std::string const &what)
{ return Mkimage_error(file + ": " + what); }

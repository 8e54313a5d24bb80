#pragma once
// Every bad input ends the tool with one message; the message names the
// offending file (or option) so the build log says what to fix. Warnings
// go to stderr too, and the run goes on.

#include <cstdio>
#include <stdexcept>
#include <string>

struct Mkimage_error : std::runtime_error
{
  explicit Mkimage_error(std::string const &msg) : std::runtime_error(msg) {}
};

// A mistake in the command line's form: exit status 2 and a hint at --help.
struct Usage_error : Mkimage_error
{
  using Mkimage_error::Mkimage_error;
};

// "FILE: what"
inline Mkimage_error file_error(std::string const &file, std::string const &what)
{ return Mkimage_error(file + ": " + what); }

inline void warn(std::string const &msg)
{ std::fprintf(stderr, "kelvarine-mkimage: warning: %s\n", msg.c_str()); }

#pragma once
// Names and command lines, from the tool's command line or from an image,
// made fit for one line of output.

#include <cstdio>
#include <string>

// Control characters (and DEL) as \xNN, a backslash and a double quote
// with a backslash before them; everything else as it is.
inline std::string printable(std::string const &s)
{
  std::string out;
  for (unsigned char c : s)
    {
      if (c < 0x20 || c == 0x7f)
        {
          char hex[5];
          std::snprintf(hex, sizeof(hex), "\\x%02x", c);
          out += hex;
          continue;
        }
      if (c == '\\' || c == '"')
        out += '\\';
      out += static_cast<char>(c);
    }
  return out;
}

// An address or offset as 0x and at least eight hexadecimal digits.
inline std::string hex(unsigned long long v)
{
  char buf[24];
  std::snprintf(buf, sizeof(buf), "0x%08llx", v);
  return buf;
}

// printable(s) in double quotes.
inline std::string quoted(std::string const &s)
{ return '"' + printable(s) + '"'; }

#pragma once
// The command lines of an image checked with the loader's own parsing: the
// loader's line word by word against the options the loader reads, the
// kernel's against the kernel options the loader knows.

#include <string>
#include <vector>

struct Finding
{
  bool error;           // else a warning
  std::string text;
};

// Every word must be one of the loader's options with a value that the
// loader parses completely and accepts.
std::vector<Finding> check_loader_cmdline(char const *cmdline);

// The kernel's command line (its name first): options the loader does not
// know are warnings (the kernel may know more), as are numbers it cannot
// parse.
std::vector<Finding> check_kernel_cmdline(char const *cmdline);

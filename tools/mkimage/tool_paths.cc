/*
 * Builds companion paths from the running executable's own location, so the working directory does
 * not affect them.
 */
#include "tool_paths.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "error.h"

std::string tool_dir()
{
  char self[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
  if (n <= 0)
    throw Mkimage_error(std::string("cannot find the tool's own path: ")
                        + std::strerror(errno));
  // readlink adds no terminator, so the length comes from n.
  std::string path(self, n);
  // "/opt/bin/tool" gives "/opt/bin/"; callers append directly to the slash.
  return path.substr(0, path.rfind('/') + 1);
}

std::string plan_program_path()
{
  if (char const *p = std::getenv("KELVARINE_PLAN"))
    return p;
  return tool_dir() + "kelvarine-plan";
}

std::string installed_loader()
{
  return tool_dir() + "../share/kelvarine/kelvarine.elf";
}

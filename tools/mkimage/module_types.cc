/*
 * One table serves both directions, number to name for output and name to number for parsing, so a
 * type added to it is known to both.
 */
#include "module_types.h"

#include "mod_info.h"

namespace {

struct Type_name { unsigned type; char const *name; };

Type_name const type_names[] = {
  { Mod_info_flag_mod_unspec, "other" },
  { Mod_info_flag_mod_kernel, "kernel" },
  { Mod_info_flag_mod_sigma0, "sigma0" },
  { Mod_info_flag_mod_roottask, "roottask" },
};

} // namespace

std::string module_type_name(unsigned type)
{
  for (Type_name const &t : type_names)
    if (t.type == type)
      return t.name;
  return "type " + std::to_string(type);
}

bool module_type_of(std::string const &name, unsigned &type)
{
  for (Type_name const &t : type_names)
    if (name == t.name)
      {
        type = t.type;
        return true;
      }
  // The caller's type is left as it was.
  return false;
}

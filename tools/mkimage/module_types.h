#pragma once
// The module types by the names that --module takes and the listings show.

#include <string>

// "other", "kernel", "sigma0" or "roottask" for a Mod_info_flag_mod_*
// value; "type N" for any other.
std::string module_type_name(unsigned type);

// The Mod_info_flag_mod_* value of a name; false for an unknown name.
bool module_type_of(std::string const &name, unsigned &type);

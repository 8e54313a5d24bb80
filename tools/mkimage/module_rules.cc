#include "module_rules.h"

#include <sstream>

#include "error.h"
#include "loader_options.h"
#include "mod_info.h"
#include "module_types.h"
#include "printable.h"

namespace {

std::string given_as(Module_spec const &m)
{ return quoted(m.name) + " (--module " + m.type_name + "=" + m.file + ")"; }

void check_name(Module_spec const &m)
{
  std::string what;
  if (m.name.empty())
    what = "is empty";
  // The unsigned type matters: as a signed char, a byte from 0x80 up would be negative and count
  // as a control character. Such bytes are accepted, so a UTF-8 name passes.
  for (unsigned char c : m.name)
    if (c == ' ')
      what = "contains a blank";
    else if (c < 0x20 || c == 0x7f)
      what = "contains a control character";
  if (what.empty())
    return;
  throw Mkimage_error("the module name " + given_as(m) + " "
                      + what + "; a module's command line starts with its "
                      "name, which must be one word of printable characters "
                      "(set one with --name)");
}

} // namespace

bool receives_only(std::string const &loader_cmdline)
{
  std::istringstream words(loader_cmdline);
  bool serialboot = false, noserial = false;
  for (std::string w; words >> w;)
    {
      serialboot = serialboot || w == Loader_opt::Serialboot;
      noserial = noserial || w == Loader_opt::Noserial;
    }
  return serialboot && !noserial;
}

std::vector<Module_spec> arrange_modules(std::vector<Module_spec> const &given)
{
  if (given.empty())
    return {};

  // By type: kernel, sigma0, roottask.
  Module_spec const *base[3] = {};
  std::vector<Module_spec> others;
  for (Module_spec const &m : given)
    {
      check_name(m);
      if (m.type == Mod_info_flag_mod_unspec)
        {
          others.push_back(m);
          continue;
        }
      Module_spec const *&slot = base[m.type - Mod_info_flag_mod_kernel];
      if (slot)
        throw Mkimage_error("a second " + m.type_name + " module, " + given_as(m)
                            + " (the first is " + given_as(*slot)
                            + "); the loader would use only the first");
      slot = &m;
    }

  if (!base[0])
    throw Mkimage_error("no kernel module (add --module kernel=FILE)");

  std::vector<Module_spec> records;
  for (Module_spec const *m : base)
    if (m)
      records.push_back(*m);
  records.insert(records.end(), others.begin(), others.end());
  return records;
}

std::vector<std::string> module_warnings(std::vector<Module_spec> const &records)
{
  std::vector<std::string> found;
  if (records.empty())
    return found;          // a receiver's image: it boots what it is sent
  for (unsigned type : { unsigned(Mod_info_flag_mod_sigma0),
                         unsigned(Mod_info_flag_mod_roottask) })
    {
      bool present = false;
      for (Module_spec const &m : records)
        present = present || m.type == type;
      std::string name = module_type_name(type);
      if (!present)
        found.push_back("no " + name + " module (--module " + name
                        + "=FILE); the system may not start");
    }
  for (std::size_t i = 0; i < records.size(); ++i)
    for (std::size_t j = 0; j < i; ++j)
      if (records[i].name == records[j].name)
        {
          found.push_back("two modules named " + quoted(records[i].name)
                          + " (--module " + records[j].type_name + "="
                          + records[j].file + " and --module "
                          + records[i].type_name + "=" + records[i].file
                          + "); whoever looks a module up by name finds only "
                          "one (set another with --name)");
          break;
        }
  return found;
}

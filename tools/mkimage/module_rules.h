#pragma once
// The rules on an image's modules: which of them an image may have, how
// they are named, and the order of their records.

#include <string>
#include <vector>

#include "options.h"

// Whether the loader's command line makes the image a receiver, which may
// carry no modules: "-serialboot" without a time limit (the loader waits
// for an image sent over the serial line until one comes) and no
// "-noserial" (which leaves it no line to receive on).
bool receives_only(std::string const &loader_cmdline);

// The modules in record order: the kernel, sigma0 and the roottask first,
// in this order, then the other modules as given. The loader passes the
// first base module's command line to the kernel, so the kernel must come
// first. Refuses an image without a kernel or with a second kernel, sigma0
// or roottask, and a name that is not one word of printable characters
// (the module's command line starts with it). No modules at all are no
// records (a receiver's image; parse_options allows none only for it).
std::vector<Module_spec> arrange_modules(std::vector<Module_spec> const &given);

// What an image of these modules may lack although it can be built: sigma0
// or the roottask, a name of its own for each module. One text per warning.
std::vector<std::string> module_warnings(std::vector<Module_spec> const &records);

#pragma once
// The rules on an image's modules: which of them an image may have, how
// they are named, and the order of their records.

#include <vector>

#include "options.h"

// The modules in record order: the kernel, sigma0 and the roottask first,
// in this order, then the other modules as given. The loader passes the
// first base module's command line to the kernel, so the kernel must come
// first. Refuses an image without a kernel or with a second kernel, sigma0
// or roottask, and a name that is not one word of printable characters
// (the module's command line starts with it); warns when sigma0 or the
// roottask is missing.
std::vector<Module_spec> arrange_modules(std::vector<Module_spec> const &given);

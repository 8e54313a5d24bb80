#pragma once
// --list and --verify: an existing image shown and checked.

#include <string>

// Prints the build stamp of the image's loader, its command line, format version and modules
// (record index, type, offset in the image, size, stored digest, name,
// command line); what cannot be read is reported on stderr. Returns the
// exit status: 0, or 1 when something could not be read.
int list_image(std::string const &file);

// Checks every stored digest against the module's bytes and the table's
// consistency; reports each problem on stderr and, unless quiet, a summary
// on stdout; warns when the image's loader is of another build than the
// one the tool plans with (`loader`, empty for the installed one). Returns
// the exit status: 0, or 1 on any problem.
int verify_image(std::string const &file, bool quiet, std::string const &loader);

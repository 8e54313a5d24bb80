// The linker script's bounds of the loader image, and the end word of the
// entry code.

#include "image_syms.h"

extern "C" char _start[], _end[], _module_data_start[];
extern "C" unsigned long const crt_end_bin_lsb;

char *loader_image_start() { return _start; }
char *loader_image_end() { return _end; }
char *loader_module_data_start() { return _module_data_start; }
char *loader_image_data_end()
{ return reinterpret_cast<char *>(crt_end_bin_lsb); }

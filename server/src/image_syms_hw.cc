// The linker script's bounds of the loader image, and the image end as the
// entry code took it.

#include "image_syms.h"

extern "C" char _start[], _end[], _module_data_start[];
extern "C" unsigned long const crt_module_data_end;

char *loader_image_start() { return _start; }
char *loader_image_end() { return _end; }
char *loader_module_data_start() { return _module_data_start; }
char *loader_module_data_end()
{ return reinterpret_cast<char *>(crt_module_data_end); }

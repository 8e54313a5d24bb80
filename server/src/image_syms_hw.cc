// The linker script's bounds of the loader image.

#include "image_syms.h"

extern "C" char _start[], _end[];

char *loader_image_start() { return _start; }
char *loader_image_end() { return _end; }

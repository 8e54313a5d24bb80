#pragma once
// Bounds of the loader's own code and data, as the linker script places
// them (its _start and _end), and of the module data behind them. Out of
// line (image_syms_hw.cc), so that host tests can put a stand-in image
// behind them.

char *loader_image_start();
char *loader_image_end();
// The module data: from the linker's _module_data_start up to the image end
// (_module_data_end) that the image builder stored in the entry code's end
// word (crt_end_bin_lsb), as the entry code took it and moved the image up
// to (crt_module_data_end): nothing behind it is the image's. An end word
// the entry code refused leaves the module data empty.
char *loader_module_data_start();
char *loader_module_data_end();

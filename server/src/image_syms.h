#pragma once
// Bounds of the loader's own code and data, as the linker script places
// them (its _start and _end). Out of line (image_syms_hw.cc), so that host
// tests can put a stand-in image behind them.

char *loader_image_start();
char *loader_image_end();

#pragma once
// The start-up routine: options and memory map, placing and loading the
// kernel, sigma0 and the roottask, and the hand-off to the kernel.

// The loader's main routine; returns only if the kernel returns.
void startup(char const *cmdline);

// Reserves the loader's own code and data in regions.
void init_regions();

#pragma once
// The kernel's command line turned into the kernel options page, and the
// console description the platform hands to the kernel.

#include "koptions-def.h"

// The console UART as the kernel is to use it (filled by the platform).
extern Qz_kernel_options::Uart kuart;
// Flags merged into the options page (platform and "-noserial").
extern unsigned kuart_flags;

void kcmdline_parse(char const *cmdline, Qz_kernel_options::Options *lko);

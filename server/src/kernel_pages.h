#pragma once
// The kernel info page and the kernel options page in the loaded kernel.

#include "boot_modules.h"
#include "kip.h"
#include "koptions-def.h"

// By the KIP's program header (plus offset), else by scanning the kernel's
// memory for the KIP's magic; panics if there is none.
qz_kernel_info_t *find_kip(Boot_modules::Module const &mod,
                           unsigned long offset);
// By the options page's program header, else the page behind the KIP.
Qz_kernel_options::Options *find_kopts(Boot_modules::Module const &mod,
                                       void *kip, unsigned long offset);

#pragma once
// The kernel info page and the kernel options page in the loaded kernel.

#include "boot_modules.h"
#include "kip.h"
#include "koptions-def.h"

// The pages are looked for in the loaded kernel (mod: its ELF image,
// offset: the distance it was moved by) and panic unless they lie wholly in
// its loaded segments, aligned as their fields need.

// By the KIP's program header (plus offset), else by scanning the kernel's
// memory for the KIP's magic; panics if there is none. Its version strings
// must end inside its segment.
qz_kernel_info_t *find_kip(Boot_modules::Module const &mod,
                           unsigned long offset);
// By the options page's program header, else the page behind the KIP; it
// must not overlap the KIP.
Qz_kernel_options::Options *find_kopts(Boot_modules::Module const &mod,
                                       void *kip, unsigned long offset);
// The descriptor area that the KIP's mem_info names (its offset from the
// KIP and its slots of 8 bytes): behind the KIP's fields, 8-byte aligned, in
// the loaded segments, apart from the options page.
void check_kip_descriptor_area(Boot_modules::Module const &mod,
                               unsigned long offset,
                               qz_kernel_info_t const *kip,
                               Qz_kernel_options::Options const *kopts);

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
// KIP and its slots of 8 bytes), where the kernel's pages put it: taken
// while the kernel's ELF image is intact (presetting may overwrite it),
// checked when the area is about to be written.
struct Kip_descriptor_area
{
  unsigned long addr, size;
  unsigned long long segment_end;   // of the loaded segment holding it; 0: none
  unsigned long kopts;              // the options page, to be kept clear of
};

Kip_descriptor_area kip_descriptor_area(Boot_modules::Module const &mod,
                                        unsigned long offset,
                                        qz_kernel_info_t const *kip,
                                        Qz_kernel_options::Options const *kopts);
// Panics unless the area is on 4 bytes (the descriptors are 32-bit words),
// in the loaded segments and apart from the options page. That it lies
// behind the KIP's fields is init_kip's own check.
void check_kip_descriptor_area(Kip_descriptor_area const &a);

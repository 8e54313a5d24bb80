#pragma once
// Filling the kernel info page: memory descriptors, entry points of sigma0
// and the roottask, the boot information's address and the platform name.

#include "kernel_pages.h"
#include "kip.h"
#include "mbi.h"
#include "region.h"

// Panics on a kernel of another kind, and where the descriptor area (as
// kip_descriptor_area took it) may not be written or its slots do not hold
// the descriptors.
void init_kip(qz_kernel_info_t *kip, boot_info_t *bi, qzutil_qzmod_info *mbi,
              Region_list *ram, Region_list *regions,
              Kip_descriptor_area const &area);

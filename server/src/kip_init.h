#pragma once
// Filling the kernel info page: memory descriptors, entry points of sigma0
// and the roottask, the boot information's address and the platform name.

#include "kip.h"
#include "mbi.h"
#include "region.h"

// Panics on a kernel of another kind or when the descriptors do not fit the
// kernel's descriptor slots.
void init_kip(qz_kernel_info_t *kip, boot_info_t *bi, qzutil_qzmod_info *mbi,
              Region_list *ram, Region_list *regions);

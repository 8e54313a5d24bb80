#pragma once
// The end of a plan that reaches the kernel: the final memory map (every
// RAM entry with the regions and the free stretches in it) and the memory
// descriptors the loader wrote into the kernel's KIP.

struct qz_kernel_info_t;

void print_plan_end(unsigned long kernel_entry, qz_kernel_info_t const *kip);

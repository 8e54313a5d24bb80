#pragma once
// The end of a plan that reaches the kernel: the final memory map (every
// RAM entry with the regions and the free stretches in it) and the memory
// descriptors the loader wrote into the kernel's KIP.

#include <string>

struct qz_kernel_info_t;

// A size for people: in MiB, below a tenth of one in KiB (where MiB would
// read 0.0).
std::string size_text(unsigned long long bytes);

void print_plan_end(unsigned long kernel_entry, qz_kernel_info_t const *kip);

#pragma once
// The end of a plan that reaches the kernel: the final memory map (every
// RAM entry with the regions and the free stretches in it) and the memory
// descriptors the loader wrote into the kernel's KIP; the texts of sizes
// and addresses that the plan's lines and its picture share.

#include <string>

struct qz_kernel_info_t;

// A size for people: in MiB, below a tenth of one in KiB (where MiB would
// read 0.0).
std::string size_text(unsigned long long bytes);
// An address as the plan shows it: 0x and at least eight hex digits.
std::string hex(unsigned long long a);

void print_plan_end(unsigned long kernel_entry, qz_kernel_info_t const *kip);

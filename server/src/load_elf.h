#pragma once
// Reserving and loading the ELF images of the kernel, sigma0 and the
// roottask: first their target memory (before the modules move), later the
// segments themselves (from the modules' new places).

#include "boot_modules.h"
#include "exec.h"
#include "region.h"

// Prints the scanning line and checks the image: its ELF header and its
// entry point (bit 0, the Thumb mark, cleared), which must lie in one of
// its loaded segments; panics otherwise. True if the image has a dynamic
// segment, so that it may be moved.
bool scan_elf_image(Boot_modules::Module const &m);

// Reserves one region per loadable segment; *offset receives the distance
// by which a relocatable image was moved (0 if it stays at its addresses).
// A relocatable image is moved only where its own addresses lie outside
// RAM or on a region. min_align bounds the placement alignment of a moved
// image from below.
void add_elf_regions(Boot_modules::Module const &m, Region::Type type,
                     unsigned long *offset, unsigned long min_align);

// The end (exclusive) of the image's first loaded segment that, loaded with
// offset, holds the size bytes at addr; 0 if none does (or the image is
// rejected).
unsigned long long loaded_segment_end(Boot_modules::Module const &m,
                                      unsigned long offset,
                                      unsigned long long addr,
                                      unsigned long long size);

// Copies the segments to their places (plus offset), labels their regions
// and frees the ELF file's memory. n is shown when the module has no name.
// Returns the entry address plus offset, or 0 if the image is rejected.
unsigned long load_elf_module(Boot_modules::Module const &mod, char const *n,
                              unsigned long offset);

// The first entry of regions that overlaps n and counts: module regions
// (they move away) and temporary boot regions do not.
Region *find_region_overlap(Region const &n);

// Walker callbacks: on a Section_info, an Elf_info and a Load_info.
exec_handler_func_t qz_exec_gather_info;
exec_handler_func_t qz_exec_add_region;
exec_handler_func_t qz_exec_read_exec;

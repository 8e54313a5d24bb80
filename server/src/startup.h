#pragma once
// The start-up routine and the helpers its phases share.

#include "boot_modules.h"
#include "kip.h"
#include "koptions-def.h"

// The loader's main routine; returns only if the kernel returns.
void startup(char const *cmdline);

// Loader options: the first occurrence of arg that starts a word, or null.
char const *check_arg(char const *cmdline, char const *arg);
char const *check_arg_str(char const *cmdline, char const *arg);
// A number in C notation with an optional K/k, M or G suffix; 1 if the
// number is the conversion's overflow value 0xFFFFFFFF.
int parse_memvalue(char const *s, unsigned long *val, char **ep);
// "SIZE@OFFSET"; non-zero when the entry is to be ignored.
int parse_mem_layout(char const *s, unsigned long *sz, unsigned long *offset);
// The "-maxmem=" cap in bytes, or all ones.
unsigned long long get_memory_max_size(char const *cmdline);

void dump_ram_map(bool show_total);
void init_regions();

qz_kernel_info_t *find_kip(Boot_modules::Module const &mod,
                           unsigned long offset);
Qz_kernel_options::Options *find_kopts(Boot_modules::Module const &mod,
                                       void *kip, unsigned long offset);

// The highest address that memory presetting touches.
extern unsigned long long mem_end;
void fill_mem(unsigned char fill_value);
void verbose_memset(unsigned long begin, unsigned long end,
                    unsigned char val);
void search_and_setup_utest_feature(char const *cmdline,
                                    qz_kernel_info_t *info);

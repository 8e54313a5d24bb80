#pragma once
// The loader's own options on its command line: lookup and value parsing.

// The first occurrence of arg that starts a word, or null.
char const *check_arg(char const *cmdline, char const *arg);
char const *check_arg_str(char const *cmdline, char const *arg);
// A number in C notation with an optional K/k, M or G suffix; 1 if the
// number is the conversion's overflow value 0xFFFFFFFF.
int parse_memvalue(char const *s, unsigned long *val, char **ep);
// "SIZE@OFFSET"; non-zero when the entry is to be ignored.
int parse_mem_layout(char const *s, unsigned long *sz, unsigned long *offset);
// The "-maxmem=" cap in bytes, or all ones.
unsigned long long get_memory_max_size(char const *cmdline);

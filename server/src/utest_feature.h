#pragma once
// "-utest_opts=" of the kernel's command line, copied into the KIP.

#include "kip.h"

// The kernel option whose text goes into the KIP.
inline constexpr char Utest_opts_option[] = "-utest_opts=";

void search_and_setup_utest_feature(char const *cmdline,
                                    qz_kernel_info_t *info);

#pragma once
// The demo kernel's readable report (see demo_report.cc).

#include "checks.h"
#include "console.h"

void demo_report(Console &con, qz_uint32_t sp, qz_uint32_t cpsr,
                 Entry_count const &count, qz_uint32_t midr);

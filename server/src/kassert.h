#pragma once
// Assertions of the loader: always active, whatever NDEBUG says. A failed
// assertion prints its location and condition and panics (see support.h).

#include "support.h"

#undef assert
#define assert(expr)                                                     \
  ((expr) ? (void)0 : __assert(#expr, __FILE__, __LINE__, __func__))

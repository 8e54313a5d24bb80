#pragma once
// The C library on the bare machine (libc_glue_hw.cc).

// Gives standard output its static line buffer; before anything prints.
void init_stdio();

#pragma once
// The "-verify" check: every image module against the MD5 digest that the
// image builder stored in its record.

// Panics naming the first module whose bytes do not give the stored digest
// (or that has none). Reads the modules where they lie now, through the
// image registry's records; call it before anything moves them.
void verify_module_digests();

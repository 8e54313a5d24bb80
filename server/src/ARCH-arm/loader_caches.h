#pragma once
// The caches while the loader runs, and as the kernel finds them.
//
// The loader runs with the instruction cache on, in the control register
// of the mode it is in (HSCTLR in HYP mode, SCTLR in the others): without
// it every instruction of a long loop (a checksum over the modules, a fill
// of free RAM) is fetched from SDRAM. The MMU stays off, so the data side
// stays uncached whatever the C bit says. The kernel gets the C and I bits
// as the loader found them, or both clear where the entry code moved the
// image (the move runs with the caches off, and they stay off for the
// kernel).

// Set by the entry code (crt0.S) once it has moved the image.
extern "C" unsigned crt0_image_moved;

namespace Loader_caches {

// At the link address, before anything else of the run-time set-up:
// records what the kernel is to get, then the instruction cache on.
void start();

// The instruction cache invalidated and on in the current mode's control
// register: at start() and again after the loader has changed its mode.
void insn_on();

// Right before the kernel is entered: the C and I bits of the current
// mode's control register as recorded, then the caches made to serve the
// code the loader wrote.
void for_kernel();

// Right before another boot image is entered: the I bit as recorded, the C
// bit clear, the data cache written back and the instruction cache and
// branch predictor dropped.
void for_image();

// The I bit (SCTLR_I or 0) that another boot image is to find in the
// control register of the current mode: as found, or clear after a move.
unsigned image_insn_bit();

} // namespace Loader_caches

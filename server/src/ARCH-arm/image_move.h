#pragma once
// The mark with which the boot CPU releases the CPUs that wait while it
// moves a misplaced image to its link address (entry code).

extern "C" unsigned crt0_move_done;

// Before a reset: memory survives a warm reset, and a stale mark would let
// waiting CPUs run into an image that is still being moved.
inline void forget_image_move()
{
  *static_cast<unsigned volatile *>(&crt0_move_done) = 0;
}

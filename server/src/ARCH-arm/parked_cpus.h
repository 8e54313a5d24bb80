#pragma once
// The CPUs that wait in the loader's parking loop (crt0.S) sent on to
// another boot image, as they entered the loader. Only a boot stage that
// starts every CPU at the image parks them there (the emulator does; the
// boards' firmware keeps the others in a loop of its own).

namespace Parked_cpus {

enum : unsigned { Max_cpus = 4 };

// Points the parking loop's branch behind its WFI at the way out
// (image_entry.S), towards first_byte, and makes every core's instruction
// fetch see it. The board then wakes the parked CPUs. False where the loop
// is not as the entry code wrote it.
bool redirect(unsigned long first_byte);

// Bit n: CPU n of the cluster has left for the image since.
unsigned released();

} // namespace Parked_cpus

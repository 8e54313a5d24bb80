#pragma once
// The CPUs that park in the loader's code: the stretch in which they stay
// (the entry code's cpu_bootup_code_start to _end), and their way on to
// another boot image, as they entered the loader. Only a boot stage that
// starts every CPU at the image parks them there (the emulator does; the
// boards' firmware keeps the others in a loop of its own).

// Reserves [start, end) in the region list: it lies inside the loader's
// own region, hence with the permission to overlap.
void reserve_parked_cpus_code(char const *start, char const *end);

namespace Parked_cpus {

enum : unsigned { Max_cpus = 4 };

// Points the parking loop's branch behind its WFI at the way out
// (image_entry.S), towards first_byte with insn_bit (SCTLR_I or 0) as the
// I bit of their mode's control register, which the parking loop set, and
// makes every core's instruction fetch see it. The board then wakes the
// parked CPUs. False where the loop is not as the entry code wrote it.
bool redirect(unsigned long first_byte, unsigned insn_bit);

// Bit n: CPU n of the cluster has left for the image since.
unsigned released();

} // namespace Parked_cpus

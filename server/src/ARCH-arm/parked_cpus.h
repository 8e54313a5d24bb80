#pragma once
// The stretch of the loader's code in which the secondary CPUs stay parked
// for good (the entry code's cpu_bootup_code_start to _end).

// Reserves [start, end) in the region list: it lies inside the loader's
// own region, hence with the permission to overlap.
void reserve_parked_cpus_code(char const *start, char const *end);

#pragma once
// Bounds of the loader's own code and data, from the linker script. Host
// tests provide stand-ins under other names (the host's C run-time has a
// _start of its own).

#ifdef KELVARINE_HOST
extern "C" char _start[] asm("kelvarine_sim_start");
extern "C" char _end[] asm("kelvarine_sim_end");
#else
extern "C" char _start[];
extern "C" char _end[];
#endif

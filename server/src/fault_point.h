#pragma once
// Points of the run-time set-up before a platform exists, at which the
// test build raises the CPU exception its command line names
// ("-fault=KIND@POINT", rpi_faults_hw.cc), for the boot tests of the early
// exception report. The loader's own build does nothing there.

// point: "bss" (while the zero-initialised data is cleared); the test
// build also raises at "ctor" in a static constructor of its own.
void fault_point(char const *point);

#pragma once
// Which SoC generation's console the board runs: the generation itself in
// the loader (rpi_console.cc). A test-only build (rpi_console_miniuart.cc)
// runs the emulator's BCM2836 board on its mini UART instead, as a BCM2837
// would, so that boot tests drive the mini-UART path.

unsigned console_generation(unsigned rpi_ver);

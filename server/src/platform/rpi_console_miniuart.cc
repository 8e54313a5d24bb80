// Test build only: the emulator has no BCM2837 board, but its BCM2836 board
// models the mini UART at the same peripheral base. The generation picks
// only the console, so the BCM2836 starts the mini UART exactly as a
// BCM2837 does.

#include "rpi_console.h"

unsigned console_generation(unsigned rpi_ver)
{
  return rpi_ver == 2 ? 3 : rpi_ver;
}

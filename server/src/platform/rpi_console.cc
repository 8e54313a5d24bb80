// The console of every board is its own SoC generation's.

#include "rpi_console.h"

unsigned console_generation(unsigned rpi_ver)
{
  return rpi_ver;
}

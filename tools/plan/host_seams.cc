// What the target's linker script, its ldm/stm block loops and its memory
// presetting provide, for the planner: an empty platform table (the planner
// installs its own board), plain copies, and no fill (the plan reports
// where the fill goes; filling would take as much host memory as the
// board has free RAM).

#include "memmove_blocks.h"
#include "platform.h"
#include "preset_fill.h"
#include "support.h"

#include <stdlib.h>
#include <string.h>

extern "C" Platform_base *const __PLATFORMS_BEGIN[] = { 0 };
extern "C" Platform_base *const __PLATFORMS_END[] = { 0 };

void memmove_blocks_up(unsigned char *&d, unsigned char const *&s,
                       size_t blocks)
{
  memmove(d, s, blocks * Memmove_block);
  d += blocks * Memmove_block;
  s += blocks * Memmove_block;
}

void memmove_blocks_down(unsigned char *&d, unsigned char const *&s,
                         size_t blocks)
{
  d -= blocks * Memmove_block;
  s -= blocks * Memmove_block;
  memmove(d, s, blocks * Memmove_block);
}

void preset_fill(unsigned long, unsigned long, unsigned char) {}

// The reset hook: the platform ends the plan; it does not return.
void reboot_arch()
{
  if (Platform_base::platform)
    Platform_base::platform->reboot();
  abort();
}

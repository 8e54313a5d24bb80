// The board reset behind every fatal path.

#include "platform.h"
#include "support.h"

void reboot_arch()
{
  if (Platform_base::platform)
    Platform_base::platform->reboot();
  for (;;)
    ;
}

// The board reset behind every fatal path.

#include "image_move.h"
#include "platform.h"
#include "support.h"

void reboot_arch()
{
  forget_image_move();
  if (Platform_base::platform)
    Platform_base::platform->reboot();
  for (;;)
    ;
}

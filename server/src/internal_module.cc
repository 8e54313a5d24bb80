// A module the platform creates itself: its record in the boot
// information.

#include <string.h>

#include "boot_modules.h"
#include "mbi.h"
#include "phys_mem.h"

unsigned long
Internal_module_base::cmdline_size() const
{ return strlen(_cmdline) + 1; }

void
Internal_module_base::set(qzutil_qzmod_mod *m, char *cmdline_store) const
{
  m->cmdline = phys_addr(cmdline_store);
  memcpy(cmdline_store, _cmdline, cmdline_size());
  set_region(m);
  m->flags = 0;
}

// The platform registry and the default platform operations.

#include "platform.h"

#include "support.h"

// Walks the platform table in order and leaves platform unchanged when no entry probes;
// boot_kernel() is the default jump to the kernel.
Platform_base *Platform_base::platform;

void Platform_base::iterate_platforms()
{
  select_platform(__PLATFORMS_BEGIN, __PLATFORMS_END);
}

void Platform_base::select_platform(Platform_base *const *begin,
                                    Platform_base *const *end)
{
  for (Platform_base *const *p = begin; p < end; ++p)
    {
      if (!*p || !(*p)->probe())
        continue;

      // Set before init(), so code called from there can already use it.
      platform = *p;
      platform->init();
      return;
    }
}

void Platform_base::boot_kernel(unsigned long entry)
{
  typedef void (*Kernel_entry)();
  reinterpret_cast<Kernel_entry>(entry)();
  // Reached only if the kernel returns.
  loader_exit(-100);
}

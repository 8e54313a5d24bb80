#pragma once
// The entry code's rule for the image end word (crt0.S, image_end), for the
// C++ code that must come to the same image end (the planner). The bounds
// are rpi_socs.h's, which the entry code uses as well.

#include "rpi_socs.h"

// The entry code knows one end for both Cortex series.
static_assert(RPI_BCM2836_FIRST_RAM_END == RPI_BCM2837_FIRST_RAM_END,
              "one first RAM block for the Cortex-A7 and the Cortex-A53");

namespace Image_end_rule {

// Where the first block of RAM ends on the SoC of a boot CPU with this
// MIDR: the BCM2711's by its part, the Cortex SoCs' by either Cortex series
// (another Cortex part is taken for them), the BCM2835's for any other.
inline unsigned long first_ram_end(unsigned midr)
{
  unsigned part = (midr >> MIDR_PART_SHIFT) & MIDR_PART_MASK;
  unsigned series = part & MIDR_PART_SERIES_MASK;
  if (part == RPI_BCM2711_MIDR_PART)
    return RPI_BCM2711_FIRST_RAM_END;
  if (series == MIDR_PART_SERIES_CORTEX
      || series == MIDR_PART_SERIES_CORTEX_V8)
    return RPI_BCM2836_FIRST_RAM_END;
  return RPI_BCM2835_FIRST_RAM_END;
}

// The image end the entry code moves the image up to: the end word where
// the image ends at or behind module_data (the loader's own end) and at or
// below ram_end both at its link address and where it was loaded (its run
// at run_now instead of link_run); otherwise module_data, the loader alone.
inline unsigned long image_end(unsigned long end_word, unsigned long run_now,
                               unsigned long link_run,
                               unsigned long module_data,
                               unsigned long ram_end)
{
  if (end_word < module_data || end_word > ram_end)
    return module_data;
  unsigned long long loaded_end =
    (unsigned long long)(end_word - link_run) + run_now;
  return loaded_end > ram_end ? module_data : end_word;
}

// The same for an image at its link address, where the planner holds it.
inline unsigned long image_end(unsigned long end_word,
                               unsigned long module_data,
                               unsigned long ram_end)
{
  return image_end(end_word, 0, 0, module_data, ram_end);
}

} // namespace Image_end_rule

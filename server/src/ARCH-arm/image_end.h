#pragma once
// The image's end as the entry code takes it from the end word that the
// image builder stored behind its code (crt0.S, macro image_end): the word
// counts only where it ends the image behind the loader's own code and
// data (at or above _module_data_start) and no higher than first_ram_end,
// the last address the move may reach; any other value leaves the loader
// alone, its module data empty (which the loader then reports). The entry
// code applies the rule in assembly before there is a stack; the planner
// applies it through this function, so that both read one rule.

// No bound above: the move may reach any address.
enum : unsigned long { Image_end_unbounded = ~0UL };

inline unsigned long image_end_taken(unsigned long end_word,
                                     unsigned long module_data_start,
                                     unsigned long first_ram_end)
{
  return end_word >= module_data_start && end_word <= first_ram_end
         ? end_word : module_data_start;
}

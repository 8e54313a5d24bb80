#pragma once
// Why the loader stops, as values: the host program defines them (the
// planner keeps them for the image tool, the unit tests' machine drops
// them). Called right before the loader reports the stop.

#include <stdarg.h>

class Region;

// A region that may not overlap reaches into an entry of its list.
void note_region_overlap(Region const &added, Region const &existing);
// The modules (size bytes, page-rounded) found no free RAM above modaddr.
void note_no_room_for_modules(unsigned long long size, unsigned long modaddr);
// The loader's own message as it panics: fmt with its arguments.
void note_stop_message(char const *fmt, va_list args);

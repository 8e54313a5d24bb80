#pragma once
// Why the loader stops, as values, for a hosted build that wants them (the
// planner hands them to the image tool). On the board the console says it
// all: nothing is done and nothing is built here.

#include <stdarg.h>

class Region;

inline void note_region_overlap(Region const &, Region const &) {}
inline void note_no_room_for_modules(unsigned long long, unsigned long) {}
inline void note_stop_message(char const *, va_list) {}

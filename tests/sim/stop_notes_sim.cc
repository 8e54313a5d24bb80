// The unit tests read a stop from the console: its values go nowhere.

#include "stop_notes.h"

void note_region_overlap(Region const &, Region const &) {}
void note_no_room_for_modules(unsigned long long, unsigned long) {}
void note_stop_message(char const *, va_list) {}

#pragma once
// The board's physical memory inside this 32-bit process: the loader's code
// reads and writes physical addresses directly, so the planner maps the
// board's RAM and the image at the very same addresses (lazily backed, only
// the pages touched take memory). The planner itself is linked above
// Host_floor; what lies there, or below the kernel's lowest mappable
// address, cannot be held, and a touch of it ends the plan with a message.

#include "region.h"

enum : unsigned long { Host_floor = 0xD0000000 };

// Maps [begin, end] (inclusive) as far as this process can; false if any
// part could not be mapped. begin and end need no alignment.
bool map_board_memory(unsigned long long begin, unsigned long long end);

// Maps every RAM entry of the list (the parts below 4 GiB).
void map_board_ram(Region_list const &ram);

// A fault on board memory that could not be mapped ends the plan with
// status 3, naming the address.
void catch_unmapped_board_memory();

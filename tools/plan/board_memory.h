#pragma once
// The board's physical memory inside this 32-bit process: one window,
// reserved wherever the host places it, that holds the board addresses
// [0, Board_window_size), and below it, never accessible, the top of the
// 32-bit space as far as the host has room (a guard: a malformed address
// there is formed and compared as on the board). The loader's code reaches
// it through phys_mem() (server/src/phys_mem.h), so nothing lies at the
// board's own addresses and no host setting (vm.mmap_min_addr, the
// program's own place) changes a plan. Only the RAM entries and the image
// are backed (lazily: only the pages touched take memory); a touch of the
// rest of the window or of the guard, or a range the two do not hold, ends
// the plan with a message naming the board address.

#include "region.h"

// Every address the loader's RAM list can hold.
enum : unsigned long long { Board_window_size = Ram_address_limit };

// Reserves the window; false if the host has no room for it.
bool reserve_board_window();

// Makes [begin, end] (inclusive, no alignment needed) readable and
// writable, as far as it lies in the window; false if any part lies
// outside.
bool map_board_memory(unsigned long long begin, unsigned long long end);

// Maps every RAM entry of the list (the parts inside the window).
void map_board_ram(Region_list const &ram);

// A fault on board memory that is not mapped ends the plan with status 3,
// naming the board address.
void catch_unmapped_board_memory();

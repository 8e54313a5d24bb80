#pragma once
// Presetting free RAM with a fill byte ("-presetmem=").

// The highest address that memory presetting touches.
extern unsigned long long mem_end;
// Fills every byte of RAM that no region occupies, up to mem_end.
void fill_mem(unsigned char fill_value);
// Fills [begin, end] and says so on the console.
void verbose_memset(unsigned long begin, unsigned long end,
                    unsigned char val);

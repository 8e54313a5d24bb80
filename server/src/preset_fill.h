#pragma once
// The fill of memory presetting: size bytes of physical memory from begin
// set to val. Out of line: on the target a plain memset (preset_fill_hw.cc);
// the host tests fill their buffers, the image tool's planner, which only
// reports where the fill goes, nothing.

void preset_fill(unsigned long begin, unsigned long size, unsigned char val);

#pragma once
// The registers r0 to r3 as the previous boot stage set them.

struct Boot_args
{
  unsigned long r[4];
};

extern Boot_args boot_args;

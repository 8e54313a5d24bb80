#pragma once
// Rounding to powers of two; bits is the exponent (12 rounds to 4 KiB).
// The arithmetic is done in T, so the caller decides between the machine's
// 32-bit addresses and the 64-bit region bounds.

template<typename T>
constexpr T round_down(T v, unsigned bits)
{ return v & ~((T(1) << bits) - 1); }

template<typename T>
constexpr T round_up(T v, unsigned bits)
{ return round_down<T>(v + ((T(1) << bits) - 1), bits); }

enum : unsigned long { Page_shift = 12, Page_size = 1UL << Page_shift };

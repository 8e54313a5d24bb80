#pragma once
// MD5 of a block of memory, for checking the modules against the digests
// that the image builder stored.

enum { Md5_size = 16, Md5_text_size = 2 * Md5_size };

// The digest of [data, data + size).
void md5(void const *data, unsigned long size, unsigned char digest[Md5_size]);

// The digest as 32 lowercase hexadecimal digits and a NUL.
void md5_text(unsigned char const digest[Md5_size],
              char text[Md5_text_size + 1]);

/*
 * Computes the MD5 digest of a buffer as text through MD5Data().
 */
#include "digest.h"

#include <md5.h>

std::string md5_text(std::uint8_t const *data, std::size_t size)
{
  char hex[MD5_DIGEST_STRING_LENGTH];
  MD5Data(data, size, hex);
  return hex;
}

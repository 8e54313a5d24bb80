// The modules' bytes checked against their stored digests.

#include "module_digests.h"

#include <stdio.h>
#include <string.h>

#include "boot_modules.h"
#include "md5_digest.h"
#include "phys_mem.h"
#include "support.h"

namespace {

char const *text_at(unsigned long long v, unsigned long len = 1)
{ return phys_ptr<char const>(static_cast<unsigned long>(v), len); }

} // namespace

void verify_module_digests()
{
  unsigned i = 0;
  for (Mod_info const *m = module_infos; m != mod_end_iter(); ++m, ++i)
    {
      unsigned char d[Md5_size];
      char text[Md5_text_size + 1];
      md5(text_at(m->start, m->size), m->size, d);
      md5_text(d, text);
      // The table check found every string inside the image, NUL-ended.
      char const *stored = m->md5sum_compr ? text_at(m->md5sum_compr) : "";
      if (strcmp(stored, text))
        panic("Module %u '%s' corrupt: MD5 %s, the image stores '%.32s'",
              i, m->name ? text_at(m->name) : "", text, stored);
    }
  printf("  MD5 digests of %u modules verified\n", i);
}

// The loader's global operator delete: there is nothing to free, so a
// delete is reported on cerr and the object is left untouched. Target only:
// host tests run on the host's heap.

#include <stddef.h>

#include "delete_report.h"

void operator delete(void *obj) noexcept
{
  Qz::report_delete(obj);
}

// The deleting destructors of the loader's polymorphic classes end here.
void operator delete(void *obj, size_t size) noexcept
{
  Qz::report_delete(obj, size);
}

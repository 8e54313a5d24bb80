// The loader's global operator delete: there is nothing to free, so a
// delete is reported on cerr and the object is left untouched.

#include "delete_report.h"

#include <stddef.h>

#include "basic_ostream.h"

namespace Qz {

void report_delete(void *obj)
{
  cerr << "cxa pure delete operator called for object @" << hex << obj << dec
       << "\n";
}

void report_delete(void *obj, unsigned size)
{
  cerr << "cxa pure delete operator called for object @" << hex << obj << dec
       << " size " << size << "\n";
}

}

#ifndef KELVARINE_HOST
void operator delete(void *obj) noexcept
{
  Qz::report_delete(obj);
}

// The deleting destructors of the loader's polymorphic classes end here.
void operator delete(void *obj, size_t size) noexcept
{
  Qz::report_delete(obj, size);
}
#endif

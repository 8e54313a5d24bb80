// What the loader's operator delete prints (cxa_pure_delete_hw.cc): there is
// nothing to free, so a delete is reported on cerr.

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

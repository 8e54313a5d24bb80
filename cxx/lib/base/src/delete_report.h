#pragma once
// The diagnostic of the loader's global operator delete. The loader has no
// heap: delete only reports the misuse on cerr and frees nothing.
//
// The host build keeps its own heap (the test framework needs it), so there
// the operators are not replaced and tests call these directly.

namespace Qz {

void report_delete(void *obj);
void report_delete(void *obj, unsigned size);

}

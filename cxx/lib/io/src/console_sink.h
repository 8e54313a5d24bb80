#pragma once
// Where the console backend's text goes. This library does not know the
// console: the run-time support above it defines this as its console
// output, the path of the C library's write(1, ...).

namespace Qz {

void console_out(char const *str, unsigned len);

}

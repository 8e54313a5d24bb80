#pragma once
// Console and run-time support: the console UART, the fatal-error path and
// the assertion handler. The C library's write/getchar/_exit/exit on the
// target forward to the console_* and reboot_prompt functions below.

#include <stddef.h>

namespace Qz { class Uart; }

Qz::Uart *uart();
void set_stdio_uart(Qz::Uart *uart);

// The console output behind the C library's write(): returns count, or -1
// with errno 9 for a descriptor other than 1 and 2.
int console_write(int fd, void const *buf, size_t count);
// Blocking console input; -1 at once when there is no console.
int console_getchar();

// The bold prompt, a key press, "Rebooting." and the board reset.
[[noreturn]] void reboot_prompt();
[[noreturn]] void reboot();
[[noreturn]] void panic(char const *fmt, ...)
    __attribute__((format(printf, 1, 2)));
// C++ linkage on purpose: the C libraries declare a C function of this name
// with other parameters.
[[noreturn]] void __assert(char const *assertion, char const *file,
                           unsigned line, char const *function);

// The reset hook: resets the board through the current platform and spins
// if that returns. The architecture layer defines it.
[[noreturn]] void reboot_arch();

// exit() of the loader: like a panic without a message (the status is not
// shown). Portable code calls this instead of the C library's exit so that
// host tests can intercept it; on the target exit() and _exit() end here.
[[noreturn]] void loader_exit(int status);

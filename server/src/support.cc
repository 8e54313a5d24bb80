// Console and run-time support: the console UART behind the C library's
// output and input, the fatal-error path and the assertion handler.

#include "support.h"

#include <errno.h>
#include <stdarg.h>
#include <stdio.h>

#include "console_sink.h"
#include "stop_notes.h"
#include "uart_base.h"

namespace {
Qz::Uart *stdio_uart;
}

Qz::Uart *uart() { return stdio_uart; }

void set_stdio_uart(Qz::Uart *u) { stdio_uart = u; }

int console_write(int fd, void const *buf, size_t count)
{
  if (!stdio_uart)
    return count;

  if (fd != 1 && fd != 2)
    {
      errno = EBADF;
      return -1;
    }

  char const *s = static_cast<char const *>(buf);
  for (size_t i = 0; i < count; ++i)
    {
      // The line discipline of a serial terminal wants CR LF.
      if (s[i] == '\n')
        stdio_uart->write("\r", 1, true);
      stdio_uart->write(s + i, 1, true);
    }
  return count;
}

void Qz::console_out(char const *str, unsigned len)
{
  console_write(1, str, len);
}

int console_getchar()
{
  if (!stdio_uart)
    return -1;

  int c;
  while ((c = stdio_uart->get_char(false)) == -1)
    ;
  return c;
}

void reboot_prompt()
{
  puts("\n\e[1mKey press reboots...\e[m");
  console_getchar();
  puts("Rebooting.\n");
  reboot_arch();
}

void loader_exit(int)
{
  reboot_prompt();
}

void reboot()
{
  reboot_arch();
}

void panic(char const *fmt, ...)
{
  va_list args;
  va_start(args, fmt);
  note_stop_message(fmt, args);
  va_end(args);
  va_start(args, fmt);
  vprintf(fmt, args);
  va_end(args);
  putchar('\n');
  loader_exit(1);
}

void __assert(char const *assertion, char const *file, unsigned line,
              char const *function)
{
  printf("%s:%d: %s: Assertion `%s' failed.\n", file, line,
         function ? function : "?function?", assertion);
  panic("Assertion");
}

// The operating-system services of the C library (newlib) on the bare
// machine: the console behind standard output and input, the terminal paths
// of exit(), and no heap.

#include <errno.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/types.h>

#include "libc_glue.h"
#include "support.h"

#undef getchar

extern "C" {

int write(int fd, void const *buf, size_t count)
{
  return console_write(fd, buf, count);
}

int _write(int fd, void const *buf, size_t count)
{
  return console_write(fd, buf, count);
}

int _read(int, void *, size_t)
{
  return -1;
}

off_t lseek(int, off_t, int)
{
  return 0;
}

off_t _lseek(int, off_t, int)
{
  return 0;
}

int _close(int)
{
  return -1;
}

int _fstat(int, struct stat *st)
{
  st->st_mode = S_IFCHR;
  return 0;
}

int _isatty(int)
{
  return 1;
}

int _getpid()
{
  return 1;
}

int _kill(int, int)
{
  errno = EINVAL;
  return -1;
}

// The loader has no heap. The C library's standard output gets a static
// buffer (below), so nothing it does asks for memory; should anything ever
// try, the boot stops with a word instead of failing silently.
void *_sbrk(ptrdiff_t increment)
{
  panic("sbrk(%ld): the loader has no heap", (long)increment);
}

// Destructors of static objects are registered here; the loader never
// exits normally, so there is nothing to keep.
int atexit(void (*)())
{
  return 0;
}

// A call through an unset slot of a virtual-function table.
void __cxa_pure_virtual()
{
  panic("pure virtual function called");
}

int getchar()
{
  return console_getchar();
}

[[noreturn]] void _exit(int status)
{
  loader_exit(status);
}

// No exit handlers run and no streams are flushed beyond what the reboot
// prompt prints.
[[noreturn]] void exit(int status)
{
  _exit(status);
}

} // extern "C"

// Line-buffered standard output: text reaches write() at a newline or when
// the 256 bytes are full, so a line printed in pieces leaves as a whole.
static char stdout_buf[256];

void init_stdio()
{
  setvbuf(stdout, stdout_buf, _IOLBF, sizeof(stdout_buf));
}

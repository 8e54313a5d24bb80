// The operating-system services of the C library (newlib) on the bare
// machine: the console behind standard output and input, the terminal paths
// of exit(), integer-only formatted output, and no heap.

#include <errno.h>
#include <stdarg.h>
#include <stddef.h>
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

// Formatted output: the C library's integer-only engine. The loader prints
// no floating-point number, and the full engine would bring the library's
// floating-point conversion and the soft-float arithmetic with it. Every
// format the loader prints, "ll" included, is the integer engine's.
int printf(char const *fmt, ...)
{
  va_list args;
  va_start(args, fmt);
  int n = viprintf(fmt, args);
  va_end(args);
  return n;
}

int vprintf(char const *fmt, va_list args)
{
  return viprintf(fmt, args);
}

// The loader has no heap. The C library's standard output gets a static
// buffer (below) and standard error is unbuffered, so nothing the library
// does asks for memory; its stdio code still names the allocator, which is
// therefore this one, so that the library's heap is not linked. Should
// anything ever ask, the boot stops with a word instead of failing
// silently. Freeing nothing is allowed, as everywhere.
[[noreturn]] static void no_heap(char const *call, size_t size)
{
  panic("%s(%lu): the loader has no heap", call, (unsigned long)size);
}

void *malloc(size_t size)
{
  no_heap("malloc", size);
}

void *_malloc_r(struct _reent *, size_t size)
{
  no_heap("malloc", size);
}

void *calloc(size_t n, size_t size)
{
  no_heap("calloc", size);
}

void *_calloc_r(struct _reent *, size_t n, size_t size)
{
  no_heap("calloc", size);
}

void *realloc(void *, size_t size)
{
  no_heap("realloc", size);
}

void *_realloc_r(struct _reent *, void *, size_t size)
{
  no_heap("realloc", size);
}

void free(void *p)
{
  if (p)
    no_heap("free", 0);
}

void _free_r(struct _reent *, void *p)
{
  free(p);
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

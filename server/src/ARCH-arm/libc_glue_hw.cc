// The operating-system services of the C library, on the bare machine: the
// console behind stdout/stderr/stdin and the terminal paths of exit().

#include <stdio.h>
#include <stdio-bufio.h>
#include <sys/types.h>

#include "support.h"

#undef getchar

extern "C" {

ssize_t write(int fd, void const *buf, size_t count)
{
  return console_write(fd, buf, count);
}

ssize_t read(int, void *, size_t)
{
  return -1;
}

off_t lseek(int, off_t, int)
{
  return 0;
}

int close(int)
{
  return 0;
}

int getchar()
{
  return console_getchar();
}

[[noreturn]] void _exit(int status)
{
  loader_exit(status);
}

[[noreturn]] void exit(int status)
{
  _exit(status);
}

// Line-buffered standard output: text reaches write() at a newline or when
// the 256 bytes are full, so a line printed in pieces leaves as a whole.
static char stdout_buf[256];
static struct __file_bufio stdout_file =
  FDEV_SETUP_BUFIO(1, stdout_buf, sizeof(stdout_buf), read, write, lseek,
                   close, _FDEV_SETUP_WRITE, __BLBF);

} // extern "C"

// Declared without C linkage by the C library; global variables have
// unmangled names either way.
FILE *const stdout = &stdout_file.xfile.cfile.file;
FILE *const stderr = &stdout_file.xfile.cfile.file;
FILE *const stdin = &stdout_file.xfile.cfile.file;

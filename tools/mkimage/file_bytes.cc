#include "file_bytes.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "error.h"

namespace {

std::string errno_text() { return std::strerror(errno); }

class Fd
{
public:
  explicit Fd(int fd) : _fd(fd) {}
  ~Fd() { if (_fd >= 0) ::close(_fd); }
  Fd(Fd const &) = delete;
  Fd &operator=(Fd const &) = delete;
  int get() const { return _fd; }
  int release() { int fd = _fd; _fd = -1; return fd; }
private:
  int _fd;
};

std::string directory_of(std::string const &path)
{
  auto slash = path.rfind('/');
  if (slash == std::string::npos)
    return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

void write_all(int fd, Bytes const &data, std::string const &name)
{
  std::size_t done = 0;
  while (done < data.size())
    {
      ssize_t n = ::write(fd, data.data() + done, data.size() - done);
      if (n < 0 && errno == EINTR)
        continue;
      if (n <= 0)
        throw file_error(name, "cannot write: " + errno_text());
      done += static_cast<std::size_t>(n);
    }
}

} // namespace

Bytes read_file(std::string const &path)
{
  Fd fd(::open(path.c_str(), O_RDONLY));
  if (fd.get() < 0)
    throw file_error(path, "cannot open: " + errno_text());

  struct stat st;
  if (::fstat(fd.get(), &st) != 0)
    throw file_error(path, "cannot stat: " + errno_text());
  if (!S_ISREG(st.st_mode))
    throw file_error(path, "not a regular file");

  Bytes data;
  std::uint8_t chunk[65536];
  for (;;)
    {
      ssize_t n = ::read(fd.get(), chunk, sizeof(chunk));
      if (n < 0 && errno == EINTR)
        continue;
      if (n < 0)
        throw file_error(path, "cannot read: " + errno_text());
      if (n == 0)
        break;
      data.insert(data.end(), chunk, chunk + n);
    }
  return data;
}

void write_file_atomic(std::string const &path, Bytes const &data)
{
  std::string tmp = directory_of(path) + "/.kelvarine-mkimage.XXXXXX";
  Fd fd(::mkstemp(&tmp[0]));
  if (fd.get() < 0)
    throw file_error(path, "cannot create temporary file in "
                           + directory_of(path) + ": " + errno_text());
  try
    {
      // mkstemp creates the file 0600; an image is an ordinary build output.
      mode_t mask = ::umask(0);
      ::umask(mask);
      if (::fchmod(fd.get(), 0666 & ~mask) != 0)
        throw file_error(tmp, "cannot set mode: " + errno_text());
      write_all(fd.get(), data, tmp);
      if (::fsync(fd.get()) != 0)
        throw file_error(tmp, "cannot sync: " + errno_text());
      if (::close(fd.release()) != 0)
        throw file_error(tmp, "cannot close: " + errno_text());
      if (::rename(tmp.c_str(), path.c_str()) != 0)
        throw file_error(path, "cannot rename " + tmp + " into place: "
                               + errno_text());
    }
  catch (...)
    {
      ::unlink(tmp.c_str());
      throw;
    }
}

#include "file_bytes.h"

#include <cerrno>
#include <csignal>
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

// Opens a regular file of at most max_size bytes for reading; returns its
// size in size. O_NONBLOCK, so that a FIFO named by mistake is refused at
// once instead of waiting for a writer.
Fd open_regular(std::string const &path, std::uint64_t max_size,
                char const *what, std::uint64_t &size)
{
  Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0)
    throw file_error(path, "cannot open: " + errno_text());
  struct stat st;
  if (::fstat(fd.get(), &st) != 0)
    throw file_error(path, "cannot stat: " + errno_text());
  if (!S_ISREG(st.st_mode))
    throw file_error(path, "not a regular file");
  size = static_cast<std::uint64_t>(st.st_size);
  if (size > max_size)
    throw file_error(path, std::string(what) + " of " + std::to_string(size)
                           + " bytes; the limit is " + std::to_string(max_size));
  return Fd(fd.release());
}

// Reads into buf until it is full or the file ends; returns the bytes read.
std::size_t read_some(int fd, std::uint8_t *buf, std::size_t size,
                      std::string const &path)
{
  std::size_t done = 0;
  while (done < size)
    {
      ssize_t n = ::read(fd, buf + done, size - done);
      if (n < 0 && errno == EINTR)
        continue;
      if (n < 0)
        throw file_error(path, "cannot read: " + errno_text());
      if (n == 0)
        break;
      done += static_cast<std::size_t>(n);
    }
  return done;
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

// The temporary file of write_file_atomic while it exists, for the
// handler of the signals that end the tool.
char signal_tmp_path[4096];
volatile std::sig_atomic_t signal_tmp_exists = 0;
int const cleanup_signals[] = { SIGINT, SIGTERM, SIGHUP };

extern "C" void remove_tmp_and_end(int sig)
{
  if (signal_tmp_exists)
    ::unlink(signal_tmp_path);
  // SA_RESETHAND has restored the default action, SA_NODEFER lets it act
  // at once: the tool ends by the signal, as it would have without us.
  ::raise(sig);
}

// Keeps the cleanup signals blocked from its construction until watch()
// names the temporary file, and again from unwatch(); restores the
// previous handlers and mask when it goes.
class Tmp_file_guard
{
public:
  Tmp_file_guard()
  {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : cleanup_signals)
      sigaddset(&set, sig);
    ::sigprocmask(SIG_BLOCK, &set, &_old_mask);

    // A signal that the tool was started to ignore stays ignored.
    struct sigaction sa = {};
    sa.sa_handler = remove_tmp_and_end;
    sa.sa_mask = set;
    sa.sa_flags = SA_RESETHAND | SA_NODEFER;
    for (unsigned i = 0; i < Num_signals; ++i)
      {
        ::sigaction(cleanup_signals[i], nullptr, &_old_actions[i]);
        if (_old_actions[i].sa_handler != SIG_IGN)
          ::sigaction(cleanup_signals[i], &sa, nullptr);
      }
  }

  ~Tmp_file_guard()
  {
    block();
    signal_tmp_exists = 0;
    for (unsigned i = 0; i < Num_signals; ++i)
      ::sigaction(cleanup_signals[i], &_old_actions[i], nullptr);
    ::sigprocmask(SIG_SETMASK, &_old_mask, nullptr);
  }

  Tmp_file_guard(Tmp_file_guard const &) = delete;
  Tmp_file_guard &operator=(Tmp_file_guard const &) = delete;

  // The temporary file exists from now on; the signals may come.
  void watch(std::string const &tmp)
  {
    std::memcpy(signal_tmp_path, tmp.c_str(), tmp.size() + 1);
    signal_tmp_exists = 1;
    ::sigprocmask(SIG_SETMASK, &_old_mask, nullptr);
  }

  // The temporary file is about to be renamed or removed by the tool.
  void unwatch()
  {
    block();
    signal_tmp_exists = 0;
  }

private:
  enum : unsigned { Num_signals = sizeof(cleanup_signals) / sizeof(cleanup_signals[0]) };

  void block()
  {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : cleanup_signals)
      sigaddset(&set, sig);
    ::sigprocmask(SIG_BLOCK, &set, nullptr);
  }

  sigset_t _old_mask;
  struct sigaction _old_actions[Num_signals];
};

} // namespace

std::uint64_t file_size(std::string const &path, std::uint64_t max_size,
                        char const *what)
{
  std::uint64_t size;
  open_regular(path, max_size, what, size);
  return size;
}

Bytes read_file(std::string const &path, std::uint64_t max_size,
                char const *what)
{
  std::uint64_t size;
  Fd fd = open_regular(path, max_size, what, size);
  Bytes data(size);
  if (read_some(fd.get(), data.data(), data.size(), path) != size)
    throw file_error(path, "became shorter while being read");
  std::uint8_t extra;
  if (read_some(fd.get(), &extra, 1, path) != 0)
    throw file_error(path, "grew while being read");
  return data;
}

void check_output(std::string const &path, std::vector<Input_file> const &inputs)
{
  struct stat out;
  if (::lstat(path.c_str(), &out) != 0)
    {
      if (errno == ENOENT)
        return;
      throw file_error(path, "cannot stat the output: " + errno_text());
    }
  if (S_ISLNK(out.st_mode))
    throw file_error(path, "the output is a symbolic link; name the file itself");
  if (!S_ISREG(out.st_mode))
    throw file_error(path, "the output exists and is not a regular file");
  for (Input_file const &in : inputs)
    {
      struct stat st;
      if (::stat(in.path.c_str(), &st) == 0
          && st.st_dev == out.st_dev && st.st_ino == out.st_ino)
        throw file_error(path, "the output is an input as well (" + in.option
                               + in.path + ")");
    }
}

void write_file_atomic(std::string const &path, Bytes const &data)
{
  std::string tmp = directory_of(path) + "/.kelvarine-mkimage.XXXXXX";
  if (tmp.size() >= sizeof(signal_tmp_path))
    throw file_error(path, "path too long");

  Tmp_file_guard guard;
  Fd fd(::mkstemp(&tmp[0]));
  if (fd.get() < 0)
    throw file_error(path, "cannot create temporary file in "
                           + directory_of(path) + ": " + errno_text());
  guard.watch(tmp);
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
      guard.unwatch();
      if (::rename(tmp.c_str(), path.c_str()) != 0)
        throw file_error(path, "cannot rename " + tmp + " into place: "
                               + errno_text());
    }
  catch (...)
    {
      guard.unwatch();
      ::unlink(tmp.c_str());
      throw;
    }
}

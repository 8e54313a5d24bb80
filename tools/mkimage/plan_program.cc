#include "plan_program.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "error.h"

namespace {

std::string program_path()
{
  if (char const *p = std::getenv("KELVARINE_PLAN"))
    return p;
  char self[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
  if (n <= 0)
    throw Mkimage_error(std::string("cannot find the tool's own path: ")
                        + std::strerror(errno));
  std::string dir(self, n);
  return dir.substr(0, dir.rfind('/') + 1) + "kelvarine-plan";
}

} // namespace

Program_result run_plan_program(std::vector<std::string> const &args)
{
  std::string path = program_path();
  std::vector<char *> argv = { const_cast<char *>(path.c_str()) };
  for (std::string const &a : args)
    argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);

  int fd[2];
  if (pipe(fd))
    throw Mkimage_error(std::string("pipe: ") + std::strerror(errno));
  pid_t pid = fork();
  if (pid < 0)
    throw Mkimage_error(std::string("fork: ") + std::strerror(errno));
  if (pid == 0)
    {
      dup2(fd[1], 1);
      close(fd[0]);
      close(fd[1]);
      execv(path.c_str(), argv.data());
      std::fprintf(stderr, "kelvarine-mkimage: %s: %s\n", path.c_str(),
                   std::strerror(errno));
      _exit(127);
    }
  close(fd[1]);
  Program_result r{ -1, {} };
  char buf[4096];
  for (;;)
    {
      ssize_t n = read(fd[0], buf, sizeof(buf));
      if (n > 0)
        r.out.append(buf, n);
      else if (n == 0 || errno != EINTR)
        break;
    }
  close(fd[0]);
  int st;
  while (waitpid(pid, &st, 0) < 0 && errno == EINTR)
    ;
  if (WIFEXITED(st))
    r.status = WEXITSTATUS(st);
  return r;
}

void check_cmdlines(std::string const &loader_cmdline,
                    std::string const &kernel_cmdline)
{
  Program_result r = run_plan_program({ "--check-cmdline", loader_cmdline,
                                        kernel_cmdline });
  if (r.status != 0 && r.status != 1)
    throw Mkimage_error("kelvarine-plan --check-cmdline failed (status "
                        + std::to_string(r.status) + ")");
  std::istringstream lines(r.out);
  std::string line, errors;
  while (std::getline(lines, line))
    {
      if (line.compare(0, 9, "warning: ") == 0)
        warn(line.substr(9));
      else if (line.compare(0, 7, "error: ") == 0)
        errors += (errors.empty() ? "" : "\n  ") + line.substr(7);
    }
  if (r.status == 1)
    throw Mkimage_error(errors.empty() ? "the command lines are refused"
                                       : errors);
}

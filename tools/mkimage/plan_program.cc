/*
 * Runs kelvarine-plan as a child process and turns its exit status and stdout into exceptions,
 * warnings or a plain return. Both checks go through run_plan_program, which hands back the status
 * unjudged. Each check then decides which statuses are answers and which mean failure.
 */
#include "plan_program.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "error.h"
#include "tool_paths.h"

Program_result run_plan_program(std::vector<std::string> const &args)
{
  std::string path = plan_program_path();
  if (access(path.c_str(), X_OK))
    throw Mkimage_error(path + ": " + std::strerror(errno) + "; kelvarine-plan "
                        "belongs beside kelvarine-mkimage (make install puts "
                        "it there), or KELVARINE_PLAN names it");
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
      // _exit leaves stdio buffers inherited from the parent unflushed, so their text is not
      // printed twice; both checks take 127 as a failure.
      _exit(127);
    }
  // The parent's copy of the write end must go first, or read() would wait forever instead of
  // returning 0 once the child exits.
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
  // Waiting comes after the pipe is drained: a child blocked on a full pipe would never exit.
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
  // Status 1 is an answer too, a refusal explained in the output; -1 and 127 end here.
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

void check_board(std::string const &board, std::uint64_t ram)
{
  Program_result r = run_plan_program({ "--check-board", board,
                                        std::to_string(ram) });
  if (r.status == 0)
    return;
  while (!r.out.empty() && r.out.back() == '\n')
    r.out.pop_back();
  // Status 2 with text is a usage mistake; without text there is no reason to show, so it counts
  // as a failure.
  if (r.status == 2 && !r.out.empty())
    throw Usage_error(r.out);
  throw Mkimage_error("kelvarine-plan --check-board failed (status "
                      + std::to_string(r.status) + ")");
}

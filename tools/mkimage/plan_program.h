#pragma once
// kelvarine-plan, the 32-bit host program that runs the loader's own code
// for the tool: found beside the tool's executable (or as KELVARINE_PLAN
// names it), run with arguments, its output read back.

#include <cstdint>
#include <string>
#include <vector>

struct Program_result
{
  int status;           // the exit status; -1 if it did not exit normally
  std::string out;      // what it wrote to stdout
};

Program_result run_plan_program(std::vector<std::string> const &args);

// The loader's and the kernel's command lines checked by the loader's own
// parsing: errors throw (naming the option), warnings go to stderr.
void check_cmdlines(std::string const &loader_cmdline,
                    std::string const &kernel_cmdline);

// Throws a usage error with the planner's reason unless BOARD (a machine
// name or a revision code) and the --ram size (0: the board's own) can be
// planned.
void check_board(std::string const &board, std::uint64_t ram);

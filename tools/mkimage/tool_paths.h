#pragma once
// Where the tool finds its companions without an environment variable:
// kelvarine-plan beside its own executable, the loader ELF of an install
// (make install) under ../share/kelvarine from there.

#include <string>

// The folder of the tool's executable, with a trailing slash.
std::string tool_dir();

// KELVARINE_PLAN if set, else kelvarine-plan beside the tool.
std::string plan_program_path();

// The installed loader, PREFIX/share/kelvarine/kelvarine.elf for a tool in
// PREFIX/bin (whether it exists or not).
std::string installed_loader();

#pragma once
// The loader's own options as its command line spells them, shared by the
// start-up code and the image tool's build-time check. Lengths are taken
// from the names (sizeof - 1), never written out.

namespace Loader_opt {

inline constexpr char Noserial[] = "-noserial";
inline constexpr char Wait[] = "-wait";
inline constexpr char Verify[] = "-verify";
inline constexpr char Mem[] = "-mem=";
inline constexpr char Maxmem[] = "-maxmem=";
inline constexpr char Modaddr[] = "-modaddr";
inline constexpr char Presetmem[] = "-presetmem=";
// "-serialboot" waits without a limit, "-serialboot=SECONDS" that long.
inline constexpr char Serialboot[] = "-serialboot";
inline constexpr unsigned Serialboot_max_seconds = 3600;

// The length of an option name.
template<unsigned long N>
constexpr unsigned long len(char const (&)[N]) { return N - 1; }

}

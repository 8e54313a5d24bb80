// The console backend and the two diagnostic streams bound to it.

#include "basic_ostream.h"
#include "console_sink.h"

namespace {

// Writes through the console output of the C library (console_sink.h), so
// stream text gets the same line-feed translation and UART, and is dropped
// without a console.
class KelvarineIOBackend : public Qz::IOBackend
{
public:
  using Qz::IOBackend::write;

  constexpr KelvarineIOBackend() {}
  ~KelvarineIOBackend() override {}

  void write(char const *str, unsigned len) override
  { Qz::console_out(str, len); }
};

}

namespace Qz {

// Both the backend and the streams are constant-initialised (constexpr
// constructors), so they are valid before any static constructor runs and
// no later constructor resets the binding made by __iostream_init.
static KelvarineIOBackend _iob;

BasicOStream cout(nullptr);
BasicOStream cerr(nullptr);

void iostream_init()
{
  static bool _initialized = false;
  if (_initialized)
    return;

  _iob.mode(10);
  _initialized = true;
  cerr.iob = &_iob;
  cout.iob = &_iob;
}

// Static construction order of this file: __iostream_init is a constructor
// function, which GCC places into the init array ahead of the file's
// dynamic initialisation (hex and dec below), so the streams are bound
// first, then the modifiers are set. Neither step depends on the other:
// iostream_init is idempotent and the modifiers do not use the streams.
// No priorities are used: prioritised entries would run before every
// unprioritised one, the platform object's constructor included, which must
// come first; the loader's link order puts it there (server/CMakeLists.txt).
__attribute__((constructor)) void __iostream_init()
{
  iostream_init();
}

IOModifier const hex(16);
IOModifier const dec(10);

}

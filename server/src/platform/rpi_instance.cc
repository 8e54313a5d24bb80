// The loader's one platform object, in the platform table. A test-only
// build puts its own in its place (rpi_faults_hw.cc).

#include "fault_point.h"
#include "rpi.h"

namespace {
Platform_arm_rpi Platform_arm_rpi_inst;
}

REGISTER_PLATFORM(Platform_arm_rpi, Platform_arm_rpi_inst);

// The loader's own build raises nothing there.
void fault_point(char const *) {}

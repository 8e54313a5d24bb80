// The loader's one platform object, in the platform table. A test-only
// build puts its own in its place (rpi_faults_hw.cc).

#include "rpi.h"

namespace {
Platform_arm_rpi Platform_arm_rpi_inst;
}

REGISTER_PLATFORM(Platform_arm_rpi, Platform_arm_rpi_inst);

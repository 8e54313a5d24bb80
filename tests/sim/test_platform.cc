/*
 * Runs test code with stdout captured and turns the Reboot_called thrown by a platform's reboot()
 * into a checked result.
 */
#include "test_platform.h"

#include <cstdio>
#include <gtest/gtest.h>

std::string capture_stdout(std::function<void()> const &fn)
{
  fflush(stdout);
  testing::internal::CaptureStdout();
  fn();
  fflush(stdout);
  return testing::internal::GetCapturedStdout();
}

std::string expect_reboot(std::function<void()> const &fn)
{
  static Test_platform fallback;
  Platform_scope scope(Platform_base::platform ? Platform_base::platform
                                               : &fallback);
  bool rebooted = false;
  // Caught inside the capture, so the capture still ends and its text is returned.
  std::string out = capture_stdout([&] {
    try { fn(); }
    catch (Reboot_called const &) { rebooted = true; }
  });
  EXPECT_TRUE(rebooted) << "expected a reboot; output was:\n" << out;
  return out;
}

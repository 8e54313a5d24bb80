#pragma once
// The Raspberry Pi boards (BCM2835, BCM2836, BCM2837, BCM2711) in 32-bit
// ARM mode; rpi_instance.cc registers the one object of this class.

#include "boot_modules.h"
#include "platform_arm.h"

class Platform_arm_rpi : public Platform_arm, public Boot_modules_image_mode
{
public:
  void init() override;
  void setup_memory_map() override;
  Boot_modules *modules() override { return this; }
  bool probe() override { return true; }
  void reboot() override;
  bool hyp_report_wires(Uart_wire *uart, Reset_wire *reset) override;
  bool can_start_image() override { return true; }
  qz_uint32_t clock_us() override;
  // A boot image ends in the first block of RAM of the SoC, as its own
  // entry code takes its end word.
  qz_uint64_t image_ram_end() override;

protected:
  void release_parked_cpus() override;

private:
  qz_addr_t _base = 0;
};

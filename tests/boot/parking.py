"""Where the secondary CPUs must end: in the parking loop between the
loader's cpu_bootup_code_start and cpu_bootup_code_end (the stretch the
kernel is told to leave alone), with IRQ and FIQ masked, in SVC mode, or
in HYP mode where they entered in it."""

import time

from images import loader_symbols

PSR_MODE = 0x1F
PSR_I_F = 0xC0
# How long cores still on their way to the parking loop may take: a loaded
# host may hold a virtual CPU that long.
PARKING_WAIT = 10.0


def parking_stretch():
    syms = loader_symbols()
    return range(syms['cpu_bootup_code_start'], syms['cpu_bootup_code_end'])


def check_parked(b, mode):
    """Fails the boot case unless every core but core 0 is parked so, at
    the latest after PARKING_WAIT (a parked core stays parked); `b` a Boot
    of a board with several cores, mode the one they must be in."""
    park = parking_stretch()
    deadline = time.monotonic() + PARKING_WAIT
    while True:
        states = b.cpu_states()[1:]
        assert states, b.describe('no secondary CPUs to check')
        wrong = [(n, hex(pc), hex(psr))
                 for n, (pc, psr) in enumerate(states, 1)
                 if pc not in park or psr & PSR_MODE != mode
                 or psr & PSR_I_F != PSR_I_F]
        if not wrong or time.monotonic() >= deadline:
            break
        time.sleep(0.05)
    assert not wrong, b.describe(
        f'secondary CPUs not parked in [{park.start:#x}, {park.stop:#x}) in '
        f'mode {mode:#x} with IRQ and FIQ masked: (cpu, pc, cpsr) {wrong}')

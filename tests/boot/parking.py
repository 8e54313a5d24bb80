"""Where the secondary CPUs must end: in the parking loop between the
loader's cpu_bootup_code_start and cpu_bootup_code_end (the stretch the
kernel is told to leave alone), with IRQ and FIQ masked, in SVC mode, or
in HYP mode where they entered in it."""

from images import loader_symbols

PSR_MODE = 0x1F
PSR_I_F = 0xC0


def parking_stretch():
    syms = loader_symbols()
    return range(syms['cpu_bootup_code_start'], syms['cpu_bootup_code_end'])


def check_parked(b, mode):
    """Fails the boot case unless every core but core 0 is parked so; `b`
    a Boot of a board with several cores, mode the one they must be in."""
    park = parking_stretch()
    states = b.cpu_states()[1:]
    assert states, b.describe('no secondary CPUs to check')
    wrong = [(n, hex(pc), hex(psr)) for n, (pc, psr) in enumerate(states, 1)
             if pc not in park or psr & PSR_MODE != mode
             or psr & PSR_I_F != PSR_I_F]
    assert not wrong, b.describe(
        f'secondary CPUs not parked in [{park.start:#x}, {park.stop:#x}) in '
        f'mode {mode:#x} with IRQ and FIQ masked: (cpu, pc, cpsr) {wrong}')

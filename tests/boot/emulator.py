"""What the emulator in use answers, read from it rather than assumed for
one version: its version and machines, the clocks its firmware reports
(read by a boot of the harness's probe), and how its CPUs take an unaligned
access with the MMU off. Every answer is asked once per test process."""

import functools
import re
import subprocess

from shared import CONSOLE_BAUD, MACHINES, MINI_UART

INSTALL_STEP = 'tools/install-deps'


def binary(machine):
    """The emulator that boots `machine` (KELVARINE_QEMU and
    KELVARINE_QEMU_AARCH64 name other ones)."""
    import boot_harness     # which imports this module
    return (boot_harness.QEMU_AARCH64 if MACHINES[machine].aarch64
            else boot_harness.QEMU)


def _ask(qemu, *args):
    try:
        return subprocess.run([qemu, *args], capture_output=True, text=True,
                              timeout=30).stdout
    except OSError:
        return ''


@functools.cache
def machines(qemu):
    """The machine names `qemu -M help` lists."""
    return {line.split()[0] for line in _ask(qemu, '-M', 'help').splitlines()
            [1:] if line.strip()}


@functools.cache
def version(qemu):
    """(major, minor) of `qemu`, (0, 0) where it does not say."""
    m = re.search(r'version (\d+)\.(\d+)', _ask(qemu, '--version'))
    return (int(m[1]), int(m[2])) if m else (0, 0)


def missing_machine(machine):
    """Why `machine` cannot boot here, or None."""
    qemu = binary(machine)
    if machine in machines(qemu):
        return None
    return (f'{qemu} has no {machine} machine: {INSTALL_STEP} installs an '
            f'emulator that has (QEMU 10 from bookworm-backports), or name '
            f'one by KELVARINE_QEMU / KELVARINE_QEMU_AARCH64')


CLOCKS = re.compile(r'^probe: clocks core=(\w{8}) uart=(\w{8})$')


@functools.cache
def firmware_clocks(machine):
    """(core clock, UART clock) in Hz as the emulated firmware reports them
    on `machine`: the probe asks the mailbox, as the loader does."""
    import arm_build
    import boot_harness
    b = boot_harness.Boot(arm_build.selftest('probe').bin, machine=machine,
                          load='link', entry='firmware', pins='alt0',
                          console='uart0')
    with b:
        b.expect('probe: press a key')
        b.send('c')
        core, uart = (int(v, 16) for v in b.expect(CLOCKS).groups())
        if 0xFFFFFFFF in (core, uart):
            raise boot_harness.BootFailure(b.describe(
                'the emulated firmware did not report its clocks'))
        b.expect_reset()
    return core, uart


def core_clock(machine):
    return firmware_clocks(machine)[0]


def uart_clock(machine):
    return firmware_clocks(machine)[1]


def console_for(machine, pins):
    """The console the loader takes on `machine` with the pins as given
    (shared.Board.console_for), with the core clock asked of the emulator
    where the loader asks the firmware for it: for the mini UART, whoever
    routed the pins."""
    board = MACHINES[machine]
    if board.takes_mini_uart(pins):
        return board.console_for(pins, core_clock(machine))
    return board.console_for(pins)


def mini_uart_stray(console):
    """What the emulator puts out ahead of the loader's first line on the
    console UART `console` (shared.Console): its mini UART has no divisor
    latch and ignores LCR, so the divisor's low byte, written while the
    latch would be open, goes out as a character (the high byte lands in
    IER, which has no output). Nothing on the PL011."""
    if console.kind != MINI_UART:
        return ''
    return chr(mini_uart_latch(console.base_baud) & 0xFF)


def mini_uart_latch(base_baud, baud=CONSOLE_BAUD):
    """The mini UART's divisor latch for `baud`: it runs at base_baud /
    (latch + 1), and the loader takes the latch of the rate nearest."""
    n = base_baud // baud
    return min((latch for latch in (n - 1, n) if latch >= 0),
               key=lambda latch: abs(base_baud / (latch + 1) - baud))


def one_instruction_per_block(machine):
    """The options that translate one instruction at a time, so that an
    execution log holds every instruction: QEMU 8.1 made -singlestep an
    accelerator property, QEMU 10 knows only that."""
    if version(binary(machine)) >= (8, 1):
        return ['-accel', 'tcg,one-insn-per-tb=on']
    return ['-singlestep']


# QEMU 7.2 lets an unaligned load with the MMU off pass unless SCTLR.A is
# set; QEMU 10 faults it, as ARMv7 silicon does (every data access is then
# Strongly-ordered), and reports an alignment fault taken to HYP without the
# instruction syndrome. Those two versions were seen; the change is taken
# to have come with the alignment checks by memory type of QEMU 9.0.
ALIGNMENT_BY_MEMORY_TYPE = (9, 0)


def faults_unaligned_with_mmu_off(machine):
    """Whether an unaligned load with the MMU off and SCTLR.A clear faults
    on `machine`."""
    return version(binary(machine)) >= ALIGNMENT_BY_MEMORY_TYPE


HSR_IL = 1 << 25       # the trapped instruction is a 32-bit one


def hyp_syndromes(machine):
    """The HSR the emulator gives the exceptions the probe raises in HYP
    mode, by name: 'alignment_hsr' for an unaligned word load with the MMU
    off, a data abort from HYP (EC 0x25) with an alignment fault (0x21),
    which the older emulator reports with the instruction syndrome (ISV, a
    word load) and IL; 'undefined_hsr' for an undefined instruction (EC 0).
    The newer emulator sets IL on the ARMv8 cores only."""
    il = HSR_IL if MACHINES[machine].aarch64 else 0
    if version(binary(machine)) < ALIGNMENT_BY_MEMORY_TYPE:
        alignment = 0x97800021
    else:
        alignment = 0x94000021 | il
    return {'alignment_hsr': alignment, 'undefined_hsr': il}

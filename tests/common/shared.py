"""Numbers and texts that several test modules share: lines of the loader's
console, the loader's addresses, the emulated boards, and the places of the
test payloads. Test modules take them from here, never from each other.
The records shared with the kernel and the image tool, and the constants
named in the loader's headers, are in records.py."""

import dataclasses
import re

# -- the loader's console ---------------------------------------------------

BANNER = 'Qz Kelvariner'
BUILD_LINE = re.compile(r'  Build: #\d+ \S+ \S+ +\d+ \d\d:\d\d:\d\d \S+ '
                        r'\d{4}, \S.*')
# The last line of every fatal path: a key reboots.
PROMPT = '\x1b[1mKey press reboots...\x1b[m'
# The same where the image tool's output is no terminal: without the bold.
PLAIN_PROMPT = 'Key press reboots...'
WAITING = 'Qz Kelvariner is waiting for key input to continue...'
GOING_ON = '    ...going on.'
# The serial boot ("-serialboot"): the line that starts a wait for an image
# sent by YMODEM (with a time limit, without one, without modules), and
# the line before the received image runs.
SERIAL_BOOT = '  Serial boot: '
SERIAL_BOOT_WAITING = re.compile(
    r"^  Serial boot: waiting (?:\d+ s )?for an image by YMODEM; "
    r"(?:any other key boots this image's modules|this image carries no "
    r"modules)$")
SERIAL_BOOT_STARTING = re.compile(
    r"^  Serial boot: '(?P<name>[^']*)', (?P<size>\d+) bytes at "
    r"0x(?P<address>[0-9a-f]+); starting it$")
# Printable text, line feeds and colour sequences: nothing else.
CLEAN_CONSOLE = re.compile(r'(?:[\x20-\x7e\n]|\x1b\[[0-9;]*m)*')

# -- the loader's addresses -------------------------------------------------

# Where the loader is linked and runs (server/src/ARCH-arm/kelvarine.ld).
LINK_ADDRESS = 0x01000000
# The modules go behind it without "-modaddr" (startup.cc).
DEFAULT_MODADDR = 0x01100000
# The RAM list takes no memory above it, and presetting fills none
# (startup.cc).
RAM_ADDRESS_LIMIT = 0xBD000000

PAGE = 0x1000
MiB = 1 << 20


def page_up(a):
    return (a + PAGE - 1) & ~(PAGE - 1)


# The processor modes (CPSR.M) the loader and the kernel run in.
MODE_SVC = 0x13
MODE_HYP = 0x1A

# HYP mode as the firmware entry leaves it (tests/shim/shim.S, hyp_setup):
# what the firmware sets (CNTVOFF = 0, the virtual timer enabled, here with
# its compare value due, so CNTV_CTL reads ENABLE and ISTATUS), and the
# worst the architecture allows at reset for the rest (every trap of HSTR
# and HCPTR, the physical counter and timer closed to PL1). HCR reads with
# bit 31 (RW) set on the emulator's Cortex-A7.
HARD_HYP = dict(hcr=0, hstr=0xBFEF, hcptr=0x8010BFFF, cnthctl=0, cntvoff=0,
                cntv_ctl=0x5)
HCR_RW = 0x80000000
# HDCR at that entry: every trap of the performance monitors and debug
# registers (TPMCR, TPM, HPME, TDE, TDA, TDOSA, TDRA) above HPMN, which the
# core resets to its number of event counters.
HARD_HDCR_TRAPS = 0xFE0
HDCR_HPMN = 0x1F
HCPTR_FPU_TRAPS = 0x8C00        # TCP10, TCP11, TASE (Advanced SIMD)
MPIDR_CPU_NUMBER = 0xFF         # affinity level 0
SCTLR_C = 1 << 2
SCTLR_CP15BEN = 1 << 5

# -- the emulated boards ----------------------------------------------------

PL011 = 'pl011'
MINI_UART = 'mini-uart'
CONSOLE_BAUD = 115200
# The mini UART samples each bit eight times: its base rate is the core
# clock / 8.
MINI_UART_OVERSAMPLING = 8


@dataclasses.dataclass(frozen=True)
class Console:
    """A console UART as the loader describes it to the kernel."""
    kind: str
    base: int
    irq: int
    base_baud: int
    reg_shift: int


BCM2835_PL011 = Console(PL011, 0x20201000, 57, 0, 0)
BCM2835_MINI_UART = Console(MINI_UART, 0x20215040, 29, 31250000, 2)
# The BCM2836 and the BCM2837 share the peripheral base.
BCM2836_PL011 = Console(PL011, 0x3F201000, 57, 0, 0)
BCM2836_MINI_UART = Console(MINI_UART, 0x3F215040, 29, 31250000, 2)
BCM2837_PL011 = BCM2836_PL011
BCM2837_MINI_UART = BCM2836_MINI_UART
# The BCM2711's interrupt numbers are its GIC's; its core clock is 500 MHz.
BCM2711_PL011 = Console(PL011, 0xFE201000, 153, 0, 0)
BCM2711_MINI_UART = Console(MINI_UART, 0xFE215040, 125, 62500000, 2)

# What GPIO 14 and 15 carry when the loader starts: 'alt0' (the PL011),
# 'alt5' (the mini UART) or 'input' (nothing; the loader routes them).
PIN_FUNCTIONS = ('alt0', 'alt5', 'input')


@dataclasses.dataclass(frozen=True)
class Board:
    """An emulated board: its cores, its RAM as the loader finds it (the
    blocks [begin, end), the first one from address 0 as the firmware
    mailbox reports it, on a Pi 4 the one above the first GiB from the
    revision code), its revision code and what that code stands for, its
    two UARTs as the loader describes them, the one its SoC generation has
    for the console (and the firmware routes the pins to), and whether its
    cores start in AArch64 (then the emulator is qemu-system-aarch64 and an
    AArch64 stub enters the image)."""
    cores: int
    ram: tuple
    revision: int
    model: str
    rev: str
    memory_mb: int
    soc: str
    pl011: Console
    mini_uart: Console
    soc_uart: str
    aarch64: bool = False

    @property
    def midr(self):
        """The MIDR of the emulated board's cores."""
        return SOC_MIDR[self.soc]

    @property
    def ram_regions(self):
        """The RAM blocks as (begin, size) pairs."""
        return [(begin, end - begin) for begin, end in self.ram]

    @property
    def has_hyp(self):
        """The core has HYP mode: all but the BCM2835's ARM1176."""
        return self.soc != 'BCM2835'


    def uart(self, kind):
        return self.pl011 if kind == PL011 else self.mini_uart

    @property
    def firmware_pins(self):
        return 'alt5' if self.soc_uart == MINI_UART else 'alt0'

    def console_for(self, pins, core_clock=None):
        """The console the loader takes with the pins as given (see
        PIN_FUNCTIONS). The mini UART's base rate follows the core clock
        the firmware reports (`core_clock`, needed then), whoever routed
        the pins; the PL011 keeps the firmware's divisor either way (where
        the loader routes the pins it asks for the UART clock, which the
        kernel is not told)."""
        if not self.takes_mini_uart(pins):
            return self.pl011
        if core_clock is None:
            raise ValueError('the mini UART takes its rate from the core '
                             'clock: core_clock needed')
        return dataclasses.replace(
            self.mini_uart, base_baud=core_clock // MINI_UART_OVERSAMPLING)

    def takes_mini_uart(self, pins):
        """Whether the loader's console is the mini UART with the pins as
        given: routed to it, or unrouted on a board whose SoC generation
        has it for the console."""
        return pins == 'alt5' or (pins == 'input'
                                  and self.soc_uart == MINI_UART)


# The cores' MIDR per SoC: ARM1176, Cortex-A7, Cortex-A53, Cortex-A72.
SOC_MIDR = {'BCM2835': 0x410FB767, 'BCM2836': 0x410FC075,
            'BCM2837': 0x410FD034, 'BCM2711': 0x410FD083}

# The RAM the firmware reports from address 0: the board's (up to its first
# GiB) less the VideoCore's 64 MiB.
RAM_448M = ((0, 0x1C000000),)
RAM_960M = ((0, 0x3C000000),)

MACHINES = {
    'raspi2b': Board(4, RAM_960M, 0x00a21041, '2B', '1.1', 1024, 'BCM2836',
                     BCM2836_PL011, BCM2836_MINI_UART, PL011),
    'raspi0': Board(1, RAM_448M, 0x00920092, 'Zero', '1.2', 512, 'BCM2835',
                    BCM2835_PL011, BCM2835_MINI_UART, PL011),
    'raspi1ap': Board(1, RAM_448M, 0x00900021, 'A+', '1.1', 512, 'BCM2835',
                      BCM2835_PL011, BCM2835_MINI_UART, PL011),
    'raspi3b': Board(4, RAM_960M, 0x00a02082, '3B', '1.2', 1024, 'BCM2837',
                     BCM2837_PL011, BCM2837_MINI_UART, MINI_UART, True),
    'raspi3ap': Board(4, RAM_448M, 0x009020e0, '3A+', '1.0', 512, 'BCM2837',
                      BCM2837_PL011, BCM2837_MINI_UART, MINI_UART, True),
    # 2 GiB: the revision code adds the block from 0x40200000 on.
    'raspi4b': Board(4, ((0, 0x3C000000), (0x40200000, 0x80000000)),
                     0x00b03115, '4B', '1.5', 2048, 'BCM2711', BCM2711_PL011,
                     BCM2711_MINI_UART, MINI_UART, True),
}
# One board of each 32-bit CPU (the BCM2836's Cortex-A7, the BCM2835's
# ARM1176), for the cases that need not run on every board. The AArch64
# boards (raspi3b, raspi3ap, raspi4b) are named by the cases that run on
# them.
BOARD_PER_CPU = ('raspi2b', 'raspi0')
# The boards whose cores start in AArch32, entered through the shim alone.
AARCH32_MACHINES = tuple(m for m, b in MACHINES.items() if not b.aarch64)

# -- the test payloads (tests/payloads) -------------------------------------

KERNEL_KIP = 0x00200000         # the verifier kernel's KIP page
KERNEL_KOPTS = 0x00201000       # its options page
KERNEL_ENTRY = 0x00202000       # its entry point, on its text page
SIGMA0_LINK = 0x00400000        # sigma0's link address and entry
ROOTTASK_LINK = 0x00600000      # the roottask's
STUB_PATCH_LIST = 0x00700000    # where the standalone stub reads its patches


# -- the image tool's plan --------------------------------------------------

# Where the plan stops with the loader (tools/plan/plan_platform.cc).
PLAN_STOPS = 'Plan: the loader stops here and resets the board'


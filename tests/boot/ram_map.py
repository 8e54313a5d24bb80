"""What the emulated boards tell the loader about their memory, and the
console lines in which the loader reports memory: the board lines, the RAM
map with its total, and regions."""

from dataclasses import dataclass

MiB = 1 << 20
RAM_ADDRESS_LIMIT = 0xBD000000      # the loader's RAM list takes nothing above


@dataclass(frozen=True)
class Board:
    """An emulated board: the ARM memory its firmware mailbox reports (from
    address 0), its revision code, and what that code stands for."""
    ram: int
    revision: int
    model: str
    rev: str
    memory_mb: int
    soc: str


BOARDS = {
    'raspi2b': Board(0x3C000000, 0x00a21041, '2B', '1.1', 1024, 'BCM2836'),
    'raspi0': Board(0x1C000000, 0x00920092, 'Zero', '1.2', 512, 'BCM2835'),
    'raspi1ap': Board(0x1C000000, 0x00900021, 'A+', '1.1', 512, 'BCM2835'),
}

# None of the emulated boards sets the warranty or OTP bits of its code.
WARRANTY_LINE = ('  Warranty intact, OTP reading allowed, OTP programming '
                 'allowed, Overvoltage allowed')


def board_lines(machine):
    """The two lines that report the board from its revision code."""
    b = BOARDS[machine]
    return [f'  Raspberry Pi Model {b.model}, Rev {b.rev}, {b.memory_mb}MB, '
            f'SoC {b.soc} [{b.revision:x}]', WARRANTY_LINE]


def ram_lines(regions):
    """The RAM map for `regions`, (begin, size) pairs in list order: one
    line per region and the total."""
    lines = [f'  RAM: {begin:016x} - {begin + size - 1:016x}: {size >> 10}kB'
             for begin, size in regions]
    total = sum(size for _, size in regions)
    return lines + [f'  Total RAM: {total >> 20}MB']


def board_map_lines(machine):
    """What a boot without "-mem=" and "-maxmem=" prints after its build
    line: the board and the firmware's RAM."""
    return board_lines(machine) + ram_lines([(0, BOARDS[machine].ram)])


def region(begin, end):
    """A region as the loader prints it on its own."""
    return f'  [{begin:9x}, {end:9x}] {{{end - begin + 1:9x}}}'


def region_line(begin, end, type, name):
    """A region as a line of a region list: bounds, type, name."""
    return f'  {region(begin, end)} {type:<6} {name}'


def limiting_line(begin, end, new_end, why):
    """The RAM list shortening [begin, end] to end at new_end; `why` is
    e.g. '100 MB size limit'."""
    return (f"  Limiting 'RAM' region {region(begin, end)} to "
            f'{region(begin, new_end)} due to {why}')


def dropping_line(begin, end, why):
    return f"  Dropping 'RAM' region {region(begin, end)} due to {why}"

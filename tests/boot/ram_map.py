"""The console lines in which the loader reports memory: the board lines,
the RAM map with its total, region lists and module moves; what the emulated
boards report is in shared.MACHINES. Also the regions the loader has
reserved before it reserves the modules' memory."""

import re

from images import loader_symbols
from shared import MACHINES, PAGE

# None of the emulated boards sets the warranty or OTP bits of its code.
WARRANTY_LINE = ('  Warranty intact, OTP reading allowed, OTP programming '
                 'allowed, Overvoltage allowed')

REGION_LIST = "Regions of list 'regions'"
REGION_LINE = re.compile(r'    \[ *([0-9a-f]+), *([0-9a-f]+)\] \{ *([0-9a-f]+)\} '
                         r'(\S+) +(\S.*)')
RAM_LINE = re.compile(r'  RAM: ([0-9a-f]{16}) - ([0-9a-f]{16}): \d+kB')
MOVING_LINE = re.compile(r'  moving module (\d\d) \{ ([0-9a-f]+)-([0-9a-f]+) \} '
                         r'-> \{ ([0-9a-f]+)-([0-9a-f]+) \} \[(\d+)\]')


def board_lines(machine):
    """The two lines that report the board from its revision code."""
    b = MACHINES[machine]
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
    return board_lines(machine) + ram_lines(MACHINES[machine].ram_regions)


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


# -- reading the console ----------------------------------------------------

def region_dump(lines):
    """(begin, end, type, name) of every line of the last region list."""
    start = len(lines) - 1 - lines[::-1].index(REGION_LIST)
    regions = []
    # The first line that is no region ends the list.
    for line in lines[start + 1:]:
        m = REGION_LINE.fullmatch(line)
        if not m:
            break
        begin, end, size = (int(m.group(i), 16) for i in (1, 2, 3))
        assert size == end - begin + 1, line
        regions.append((begin, end, m.group(4), m.group(5)))
    return regions


def listed_ram(lines):
    """(begin, end) of every RAM line of the RAM map."""
    return [(int(m.group(1), 16), int(m.group(2), 16))
            for m in map(RAM_LINE.fullmatch, lines) if m]


# -- what is reserved before the modules ------------------------------------

def reserved_before(image, index, board_map):
    """name: (begin, end, type) of every region reserved when module
    `index` is about to be: the first page (board map only), the loader,
    the module information block and the modules before it."""
    syms = loader_symbols()
    reserved = {}
    if board_map:
        reserved['mpspin'] = (0, PAGE - 1, 'Arch')
    reserved['kelvarine'] = (syms['_start'], syms['_end'] - 1, 'Boot')
    strings = [image.cmdline_addr] + [a for m in image.modules for a in
                                      (m.name, m.cmdline, m.md5_compr,
                                       m.md5_uncompr)]
    block_end = max(a + len(image.string(a)) + 1 for a in strings)
    # The loader leaves the block's last three bytes out of the region.
    reserved['modinfo'] = (image.header_addr, block_end - 4, 'Boot')
    for i, m in enumerate(image.modules[:index]):
        reserved[f'module {i}'] = (m.start, m.start + m.size - 1, 'Boot')
    return reserved


def region_list_line(name, bounds):
    """A region of reserved_before() as the region list prints it."""
    begin, end, type = bounds
    return region_line(begin, end, type,
                       'Module' if name.startswith('module') else name)

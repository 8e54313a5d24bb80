"""Boot cases of placing and loading: the kernel, sigma0 and the roottask
scanned, reserved and loaded (also a relocated roottask), all modules moved
behind the module address, the boot information built, and the failures on
the way.

Where a case checks memory it boots a kernel that only spins at its entry
(the verifier kernel with a branch to itself patched in): once the start
line is on the console nothing writes memory any more, so the emulator's
memory can be read at leisure through QMP without racing a kernel that
would report and reset the board. The hand-off writes only the KIP and the
options page, so the kernel segments holding those two pages are left out
of the segment check.

What follows from the image (its module table as the image tool wrote it),
the ELF files and the loader's symbols is computed here. Where the loader
chose free memory, the cases take its choice from what it reports: the
module moves it prints, the offset on the loading line of a relocated
image, the boot information in its region list. They do not place anything
themselves; they check that the choices are consistent (images at their
link addresses unless relocatable and in the way, relocated ones aligned;
modules page aligned at or above the module address, back to back in the
order of their places in the image, moved in an order that overwrites no
module still to be moved; nothing the loader placed overlapping anything
else, all of it in RAM), and that the region list, the KIP and memory say
the same."""

import dataclasses
import os
import pathlib
import random
import re
import struct

import pytest

import handoff
from boot_harness import RAW_LOADS, config_id, elf_entry
from elf_variants import (P_FILESZ, P_MEMSZ, Elf_bytes, has_dynamic,
                          loaded_segments)
from images import (REPO, Module, loader_symbols, make_image, needs_loader,
                    needs_mkimage, read_image)
from ram_map import (MOVING_LINE, REGION_LIST, listed_ram, ram_lines,
                     region_dump, region_line, region_list_line,
                     reserved_before)
from records import KIP, MBI, MBI_MOD, MOD_INFO, constant
from shared import BOARD_PER_CPU, MACHINES, PAGE, PROMPT, page_up

PAYLOADS = pathlib.Path(os.environ.get(
    'KELVARINE_PAYLOAD_DIR', REPO / 'build' / 'arm' / 'tests' / 'payloads'))
needs_payloads = pytest.mark.skipif(
    not (PAYLOADS / 'kernel.elf').exists(),
    reason=f'the test payloads are not built yet ({PAYLOADS})')

pytestmark = [needs_loader, needs_mkimage, needs_payloads]

IMAGE_TYPES = {'kernel': 'Kern', 'sigma0': 'Sigma0', 'roottask': 'Root'}
E_MACHINE = 18                     # in the ELF header
LOADING = re.compile(r'^  Loading (\S+)(?: \(offset ([-+])0x([0-9a-f]+)\))?$')


def payload(name):
    return PAYLOADS / f'{name}.elf'


def short_name(text):
    """A module name or command line as the loader prints it in short:
    the tail of its first word."""
    return text.split(' ')[0][-56:]


def merge_pages(blocks):
    """Inclusive (begin, end) blocks of one kind merged as the region list
    merges them: when the first ends in the page the second begins in, or
    in the page before it."""
    merged = []
    for begin, end in sorted(blocks):
        if merged and page_up(merged[-1][1]) >= begin & ~(PAGE - 1):
            merged[-1] = (merged[-1][0], max(merged[-1][1], end))
        else:
            merged.append((begin, end))
    return merged


def cut(blocks, begin, end):
    out = []
    for b, e in blocks:
        if e < begin or b > end:
            out.append((b, e))
            continue
        if b < begin:
            out.append((b, begin - 1))
        if e > end:
            out.append((end + 1, e))
    return out


def overlap(a, b):
    """Inclusive (begin, end) blocks share a byte."""
    return a[0] <= b[1] and b[0] <= a[1]


def inside(block, ram):
    return any(b <= block[0] and block[1] <= e for b, e in ram)


# -- images ---------------------------------------------------------------

def data_file(directory, name, size):
    """A data module whose bytes differ from every other module's, so that
    a module copied to the wrong place cannot pass for the right one."""
    path = pathlib.Path(directory) / name
    path.write_bytes(random.Random(name).randbytes(size))
    return Module('other', path)


def spinning_kernel(directory, name='kernel'):
    e = Elf_bytes(payload(name))
    e.spin_at_entry()
    return e.write(pathlib.Path(directory) / f'{name}.elf')


def standard_modules(directory, kernel=None, sigma0=None, roottask=None):
    """Kernel, sigma0 and roottask with data modules in between and behind:
    sizes one byte above a page, a whole number of pages, and three bytes.
    The base modules come first in the boot information, not here."""
    d = pathlib.Path(directory)
    return [
        Module('kernel', kernel or spinning_kernel(d), args='-serial_esc'),
        data_file(d, 'one-page-and-a-byte.bin', PAGE + 1),
        Module('sigma0', sigma0 or payload('sigma0'), args='sigma0-arg=1'),
        data_file(d, 'two-pages.bin', 2 * PAGE),
        Module('roottask', roottask or payload('roottask')),
        data_file(d, 'three-bytes.bin', 3),
    ]


@dataclasses.dataclass
class Built:
    path: pathlib.Path
    modules: list
    cmdline: str


def build(directory, modules, cmdline='', options=()):
    """The image with the records in the order of `modules` (the image
    tool's testing aid): the standard modules put data modules between the
    base modules."""
    path = make_image(pathlib.Path(directory) / 'kelvarine.img', modules,
                      cmdline=cmdline, options=['--unchecked', *options])
    return Built(path, modules, cmdline)


def lowest_module_start(built):
    return min(m.start for m in read_image(built.path).modules)


def with_modaddr(directory, place):
    """Standard modules with "-modaddr=" at `place(lowest module start)`.
    The image is made once with a placeholder of the same length, so that
    the module data lies where it will lie with the real value."""
    modules = standard_modules(directory)
    draft = build(directory, modules, f'-modaddr={0:#010x}')
    at = place(lowest_module_start(draft))
    final = build(directory, modules, f'-modaddr={at:#010x}')
    assert lowest_module_start(final) == lowest_module_start(draft)
    return final


def sigma0_over_a_module(directory):
    """Sigma0 linked where the image carries the two-page data module: the
    module is moved away before sigma0 is copied over its old place."""
    modules = standard_modules(directory)
    draft = build(directory, modules)
    target = read_image(draft.path).modules[3].start
    e = Elf_bytes(payload('sigma0'))
    e.move_by(target - e.entry)
    modules[2] = Module('sigma0', e.write(pathlib.Path(directory) /
                                          'sigma0.elf'), args='sigma0-arg=1')
    final = build(directory, modules)
    assert read_image(final.path).modules[3].start == target
    return final


def roottask_linked_at_zero(directory):
    """The relocatable roottask linked on the first page, which the board
    map reserves: it has to move up."""
    e = Elf_bytes(payload('roottask-dyn'))
    e.move_by(-e.entry)
    return e.write(pathlib.Path(directory) / 'roottask-dyn.elf')


LAYOUTS = {
    # Free area above all modules: moved from the highest-placed down.
    'area-above': lambda d: build(d, standard_modules(d)),
    # Free area below all modules: moved from the lowest-placed up; the
    # option's value is raised to the next page, after a blank or a "=".
    'area-below-blank': lambda d: build(d, standard_modules(d),
                                        '-modaddr 0x800001'),
    'area-below-equals': lambda d: build(d, standard_modules(d),
                                         '-modaddr=0x800001'),
    # A value that is no number: the modules go as low as there is room.
    'area-from-zero': lambda d: build(d, standard_modules(d),
                                      '-modaddr=none'),
    # Free area one page above the first module's place: every module moves
    # up onto memory it or its neighbour still occupies.
    'area-overlapping': lambda d: with_modaddr(d, lambda s: s + PAGE),
    # Modules already back to back from the area's start: nothing copied.
    'area-in-place': lambda d: with_modaddr(d, lambda s: s),
    # Modules in descending addresses end up ascending, records unchanged.
    'reversed-data': lambda d: build(d, standard_modules(d),
                                     options=['--reverse-data']),
    'kip-by-page-scan': lambda d: build(d, standard_modules(
        d, kernel=spinning_kernel(d, 'kernel-no-kip-phdr'))),
    'roottask-moved-down': lambda d: build(d, standard_modules(
        d, roottask=payload('roottask-dyn'))),
    'roottask-moved-up': lambda d: build(d, standard_modules(
        d, roottask=roottask_linked_at_zero(d))),
    'sigma0-over-a-module': sigma0_over_a_module,
}


# -- what the loader did ------------------------------------------------------

@dataclasses.dataclass
class Task:
    """A loaded ELF image: its module, record index and offset."""
    kind: str
    index: int
    module: handoff.Module
    offset: int
    segments: list

    def at(self, address):
        """Where the image's `address` lies once it is loaded."""
        return (address + self.offset) & 0xFFFFFFFF

    @property
    def entry(self):
        return self.at(elf_entry(self.module.path))

    def blocks(self):
        return [(self.at(s.paddr), self.at(s.paddr) + s.memsz - 1)
                for s in self.segments]


class Placement:
    """Where the loader put everything for an image booted on a board with
    its firmware's RAM map: what follows from the image, and what the loader
    reports of its own choices, taken from the console as it comes (the
    moves, the loading lines, the region list). Until then every image is
    at its link address and every module at its place in the image."""

    def __init__(self, built, machine):
        self.built = built
        self.image = image = read_image(built.path)
        self.mods = [handoff.Module.of(m) for m in built.modules]
        self.ram = [(begin, end - 1) for begin, end in MACHINES[machine].ram]
        self.fixed = reserved_before(image, len(image.modules),
                                     board_map=True)
        self.modaddr = handoff.module_address(built.cmdline)
        self.sizes = [m.size for m in image.modules]
        self.moves = []                 # (index, from, to) in their order
        self.new_start = {i: m.start for i, m in enumerate(image.modules)}
        self.tasks = {}
        for kind in IMAGE_TYPES:
            index = next((i for i, m in enumerate(self.mods)
                          if m.kind == kind), None)
            if index is not None:
                m = self.mods[index]
                self.tasks[kind] = Task(kind, index, m, 0,
                                        loaded_segments(m.path))
        self.records = handoff.record_order(self.mods)
        strings = [m.cmdline.encode() + b'\0' for m in self.records]
        self.strings = [s + bytes(-len(s) % 4) for s in strings]
        self.mbi_size = (MBI.size + MBI_MOD.size * len(self.records)
                         + sum(map(len, self.strings)))
        self.mbi = None

    # -- what the loader reports ----------------------------------------

    def take_moves(self, lines):
        """The moving lines between the heading and the kernel's loading;
        returns what is wrong with them."""
        problems = []
        for line in lines:
            m = MOVING_LINE.fullmatch(line)
            if not m:
                problems.append(f'not a moving line: {line!r}')
                continue
            i = int(m.group(1))
            src, src_end, dest, dest_end = (int(m.group(n), 16)
                                            for n in (2, 3, 4, 5))
            size = int(m.group(6))
            if i >= len(self.sizes) or any(i == j for j, _, _ in self.moves):
                problems.append(f'module {i} moved twice or unknown: {line!r}')
                continue
            if (src, size) != (self.image.modules[i].start, self.sizes[i]):
                problems.append(f'module {i} moved from elsewhere: {line!r}')
            if src_end != src + size - 1 or dest_end != dest + size - 1:
                problems.append(f'bounds and size differ: {line!r}')
            if src == dest:
                problems.append(f'module {i} moved onto itself: {line!r}')
            self.moves.append((i, src, dest))
            self.new_start[i] = dest
        return problems

    def take_loading(self, kind, match):
        """The offset of a loading line (the match of LOADING); returns
        what is wrong with the line."""
        t = self.tasks[kind]
        sign, value = match.group(2), match.group(3)
        if sign is not None:
            value = int(value, 16)
            t.offset = value if sign == '+' else -value & 0xFFFFFFFF
        # The loader's own rule tells the sign: the line must be as built.
        if match.group(0) != self.loading_line(kind):
            return [f'expected {self.loading_line(kind)!r}, '
                    f'got {match.group(0)!r}']
        return []

    def take_region_list(self, regions):
        """The boot information's place, from the final region list."""
        mbi = [r for r in regions if r[3] == 'mbi_rt']
        if len(mbi) != 1:
            return [f'expected one mbi_rt region, got {mbi}']
        self.mbi = mbi[0][0]
        return []

    # -- consistency --------------------------------------------------

    def mbi_block(self):
        return (self.mbi, self.mbi + page_up(self.mbi_size) - 1)

    def module_area(self):
        """The modules in the order of their places in the image, each
        with its page-rounded block."""
        order = sorted(range(len(self.sizes)),
                       key=lambda i: self.image.modules[i].start)
        return [(i, self.new_start[i],
                 self.new_start[i] + page_up(self.sizes[i]) - 1)
                for i in order]

    def problems(self):
        """Where the loader's choices contradict each other, the image or
        the rules they follow."""
        problems = []
        bad = problems.append

        area = self.module_area()
        begin = area[0][1]
        if begin % PAGE or begin < self.modaddr:
            bad(f'modules from {begin:#x}: not page aligned at or above '
                f'the module address {self.modaddr:#x}')
        cursor = begin
        for i, start, end in area:
            if start != cursor:
                bad(f'module {i} at {start:#x}, not directly behind the one '
                    f'before it ({cursor:#x})')
            cursor = end + 1
        # A move overwrites no module that is still to be moved or stays.
        starts = [m.start for m in self.image.modules]
        for k, (i, _, dest) in enumerate(self.moves):
            target = (dest, dest + page_up(self.sizes[i]) - 1)
            done = {j for j, _, _ in self.moves[:k + 1]}
            for j in set(range(len(starts))) - done:
                if overlap(target, (starts[j], starts[j] + self.sizes[j] - 1)):
                    bad(f'moving module {i} to {dest:#x} overwrites module '
                        f'{j} at {starts[j]:#x}')

        if self.mbi % PAGE:
            bad(f'boot information at {self.mbi:#x}: not page aligned')
        placed = [(name, b, e) for name, (b, e, _) in self.fixed.items()
                  if not name.startswith('module')]
        for kind, t in self.tasks.items():
            placed += [(f'{kind} segment', b, e) for b, e in t.blocks()]
        placed += [('boot information', *self.mbi_block()),
                   ('modules', area[0][1], area[-1][2])]
        for n, (what, b, e) in enumerate(placed):
            if not inside((b, e), self.ram):
                bad(f'{what} [{b:#x}, {e:#x}] outside RAM')
            for other, ob, oe in placed[n + 1:]:
                if overlap((b, e), (ob, oe)):
                    bad(f'{what} [{b:#x}, {e:#x}] overlaps {other} '
                        f'[{ob:#x}, {oe:#x}]')

        # Only an image in the way moves, and only one that can.
        taken = [(b, e) for name, (b, e, _) in self.fixed.items()
                 if not name.startswith('module')]
        for kind, t in self.tasks.items():
            linked = [(s.paddr, s.paddr + s.memsz - 1) for s in t.segments]
            in_the_way = any(not inside(s, self.ram)
                             or any(overlap(s, o) for o in taken)
                             for s in linked)
            dynamic = has_dynamic(t.module.path)
            if bool(t.offset) != (in_the_way and dynamic):
                bad(f'{kind} moved by {t.offset:#x}; in the way: '
                    f'{in_the_way}, relocatable: {dynamic}')
            align = max(s.align for s in t.segments)
            if t.offset % align:
                bad(f'{kind} moved by {t.offset:#x}, its alignment is '
                    f'{align:#x}')
            taken += t.blocks()
        return problems

    # -- expected console ---------------------------------------------

    def scanning_lines(self):
        return [f'  Scanning {self.tasks[k].module.name}'
                for k in IMAGE_TYPES]

    def heading(self):
        return (f'  Moving up to {len(self.mods)} modules behind '
                f'{self.modaddr:x}')

    def listed(self, kinds, with_modules, with_mbi):
        """Region-list lines while the images of `kinds` are reserved and
        nothing is merged yet: the loader's own reservations, the modules
        where the image has them, the boot information."""
        regs = [(b, e, t, 'Module' if name.startswith('module') else name)
                for name, (b, e, t) in self.fixed.items()
                if with_modules or not name.startswith('module')]
        if with_mbi:
            regs.append((*self.mbi_block(), 'Root', 'mbi_rt'))
        for kind in kinds:
            t = self.tasks[kind]
            regs += [(b, e, IMAGE_TYPES[kind], short_name(t.module.name))
                     for b, e in t.blocks()]
        return [region_line(*r) for r in sorted(regs)]

    def loading_line(self, kind):
        t = self.tasks[kind]
        line = '  Loading ' + short_name(t.module.name)
        if t.offset >= 0x7FFFFFFF:
            line += f' (offset -0x{-t.offset & 0xFFFFFFFF:x})'
        elif t.offset:
            line += f' (offset +0x{t.offset:x})'
        return line

    def kip_line(self):
        kernel = self.tasks['kernel']
        kip = handoff.Kernel_image.read(kernel.module.path).kip_addr
        phdrs = handoff.elf_info(kernel.module.path)[3]
        how = ' (via ELF)' if any(p['type'] == handoff.PT_KIP
                                  for p in phdrs) else ''
        return f'  found kernel info page{how} at {kernel.at(kip):x}'

    def final_regions(self):
        """(begin, end, type, name) of the final region list, in order."""
        regs = [(b, e, t, name) for name, (b, e, t) in self.fixed.items()
                if not name.startswith('module')]
        regs.append((*self.mbi_block(), 'Root', 'mbi_rt'))
        for kind, t in self.tasks.items():
            for b, e in merge_pages(t.blocks()):
                regs.append((b, e, IMAGE_TYPES[kind],
                             short_name(t.module.name)))
        syms = loader_symbols()
        regs.append((syms['cpu_bootup_code_start'],
                     syms['cpu_bootup_code_end'] - 1, 'Root', 'cpu_boot'))
        modules = merge_pages((self.new_start[i],
                               self.new_start[i] + self.sizes[i] - 1)
                              for i in self.new_start)
        for t in self.tasks.values():
            start = self.new_start[t.index]
            modules = cut(modules, start,
                          page_up(start + self.sizes[t.index]) - 1)
        regs += [(b, e, 'Root', 'Module') for b, e in merge_pages(modules)]
        return sorted(regs)

    def config_lines(self):
        kip = handoff.Kernel_image.read(self.tasks['kernel'].module.path)
        ip = {k: self.tasks[k].entry if k in self.tasks else 0
              for k in ('sigma0', 'roottask')}
        kernel = self.tasks['kernel']
        return [f'  Sigma0 config    ip:{ip["sigma0"]:08x} '
                f'sp:{kip.kip_field("sigma0_esp"):08x}',
                f'  Roottask config  ip:{ip["roottask"]:08x} '
                f'sp:{kip.kip_field("root_esp"):08x}',
                f'  Starting kernel {short_name(kernel.module.cmdline)} at '
                f'{kernel.entry:08x}']

    # -- expected memory ----------------------------------------------

    def mbi_bytes(self):
        n = len(self.records)
        data = bytearray(MBI.pack(mods_addr=self.mbi + MBI.size,
                                  mods_count=n))
        string_at = self.mbi + MBI.size + MBI_MOD.size * n
        index = {id(m): i for i, m in enumerate(self.mods)}
        for m, s in zip(self.records, self.strings):
            start = self.new_start[index[id(m)]]
            data += MBI_MOD.pack(flags=handoff.mod_type(m.kind),
                                 mod_start=start,
                                 mod_end=start + os.path.getsize(m.path),
                                 cmdline=string_at)
            string_at += len(s)
        return bytes(data + b''.join(self.strings))

    def checked_segments(self):
        """(who, address, expected bytes) of every loaded segment that the
        hand-off leaves alone."""
        kernel = handoff.Kernel_image.read(self.tasks['kernel'].module.path)
        pages = (kernel.kip_addr, kernel.kopts_addr)
        for kind, t in self.tasks.items():
            for s in t.segments:
                if kind == 'kernel' and any(
                        s.paddr <= p < s.paddr + s.memsz for p in pages):
                    continue
                yield (f'{kind} segment {s.paddr:#x}', t.at(s.paddr),
                       s.data + bytes(s.memsz - len(s.data)))


def memory_problems(b, p):
    """What differs in the emulator's memory from what the loader reports."""
    problems = []

    def check(what, address, expected):
        got = b.read_memory(address, len(expected))
        if got != expected:
            first = next(i for i, (x, y) in enumerate(zip(got, expected))
                         if x != y)
            problems.append(f'{what} at {address:#x}: byte {first:#x} is '
                            f'{got[first]:#04x}, expected '
                            f'{expected[first]:#04x}')

    kernel = p.tasks['kernel']
    kip = kernel.at(handoff.Kernel_image.read(kernel.module.path).kip_addr)
    user_ptr = b.read_word(kip + KIP.offset('user_ptr'))
    if user_ptr != p.mbi:
        problems.append(f'KIP user_ptr {user_ptr:#x}, the region list has the '
                        f'boot information at {p.mbi:#x}')
    check('boot information', p.mbi, p.mbi_bytes())
    for i, m in enumerate(p.mods):
        dest, size = p.new_start[i], p.sizes[i]
        check(f'module {i} ({m.name})', dest, m.data())
        if dest != p.image.modules[i].start:
            check(f'zero fill behind module {i}', dest + size,
                  bytes(page_up(size) - size))
    for what, address, expected in p.checked_segments():
        check(what, address, expected)
    return problems


# -- placing and loading ----------------------------------------------------

def cfg(machine, load='link', entry='firmware'):
    return dict(machine=machine, load=load, entry=entry)


# The plain layout from every load position and in both entry modes; the
# others where only the layout differs.
CASES = ([('area-above', cfg(m, load)) for m in BOARD_PER_CPU
          for load in RAW_LOADS]
         + [('area-above', cfg(m, entry='emulator')) for m in BOARD_PER_CPU]
         + [(name, cfg(m)) for name in LAYOUTS if name != 'area-above'
            for m in BOARD_PER_CPU])


def copy_order(p):
    return [src for _, src, _ in p.moves]


def moved_down(p):
    """Every module moved, all of them downwards, the lowest first."""
    return (len(p.moves) == len(p.sizes)
            and all(dest < src for _, src, dest in p.moves)
            and copy_order(p) == sorted(copy_order(p)))


def sigma0_where_a_module_was(p):
    """The module sigma0 is linked over was moved away."""
    module = p.image.modules[3]
    was = (module.start, module.start + module.size - 1)
    return (3 in {i for i, _, _ in p.moves}
            and any(overlap(was, s) for s in p.tasks['sigma0'].blocks()))


# What each layout is made for, in what the loader did with it: the cases
# prove something only if their images are laid out as intended, and a
# change in the image tool or the loader must not quietly void them.
LAYOUT_INTENT = {
    # Every module moved up, the highest first.
    'area-above': lambda p: (len(p.moves) == len(p.sizes)
                             and all(dest > src for _, src, dest in p.moves)
                             and copy_order(p) == sorted(copy_order(p),
                                                         reverse=True)),
    'area-below-blank': lambda p: p.modaddr == 0x801000 and moved_down(p),
    'area-below-equals': lambda p: p.modaddr == 0x801000 and moved_down(p),
    'area-from-zero': lambda p: p.modaddr == 0,
    'area-overlapping': lambda p: any(src < dest < src + p.sizes[i]
                                      for i, src, dest in p.moves),
    'area-in-place': lambda p: p.moves == [],
    'reversed-data': lambda p: ([m.start for m in p.image.modules]
                                == sorted((m.start for m in p.image.modules),
                                          reverse=True)),
    'kip-by-page-scan': lambda p: 'via ELF' not in p.kip_line(),
    'roottask-moved-down': lambda p: p.tasks['roottask'].offset >= 0x80000000,
    'roottask-moved-up':
        lambda p: 0 < p.tasks['roottask'].offset < 0x80000000,
    'sigma0-over-a-module': sigma0_where_a_module_was,
}


@pytest.fixture(scope='module')
def layout(tmp_path_factory):
    made = {}

    def get(name):
        if name not in made:
            made[name] = LAYOUTS[name](tmp_path_factory.mktemp(name))
        return made[name]
    return get


@pytest.mark.parametrize('name, cfg', CASES,
                         ids=[f'{n}-{config_id(c)}' for n, c in CASES])
def test_images_and_modules_land_where_the_loader_reports(
        boot, layout, name, cfg):
    built = layout(name)
    p = Placement(built, cfg['machine'])
    b = boot(built.path, **cfg)

    def sound(problems, what):
        assert problems == [], b.describe(what + ':\n  '
                                          + '\n  '.join(problems))

    heading = p.heading()
    b.expect_lines([*p.scanning_lines(), heading])
    # Nothing but moves between the heading and the kernel's loading.
    kernel = b.expect(LOADING)
    lines = b.lines
    at = lines.index(heading)
    sound(p.take_moves(lines[at + 1:lines.index(kernel.group(0), at)]),
          'the module moves')
    sound(p.take_loading('kernel', kernel), 'the kernel\'s loading line')
    b.expect_lines(['  find kernel info page...', p.kip_line()])
    # The platform may report its kernel configuration here.
    sound(p.take_loading('sigma0', b.expect(LOADING)),
          'sigma0\'s loading line')
    roottask, _ = b.expect_lines([LOADING, REGION_LIST])
    sound(p.take_loading('roottask', LOADING.fullmatch(roottask)),
          'the roottask\'s loading line')
    b.expect_lines(p.config_lines())

    lines = b.lines
    listed = region_dump(lines)
    sound(p.take_region_list(listed), 'the region list')
    at = len(lines) - 1 - lines[::-1].index(REGION_LIST)
    expected = [region_line(*r) for r in p.final_regions()]
    assert lines[at + 1:at + 1 + len(listed)] == expected, b.describe(
        'the region list differs; expected:\n' + '\n'.join(expected))
    sound(p.problems(), 'where the loader put things')
    assert LAYOUT_INTENT[name](p), b.describe(
        f'the layout {name!r} no longer shows what it is named for')
    sound(memory_problems(b, p), 'memory')


@pytest.mark.parametrize('machine', BOARD_PER_CPU)
def test_without_sigma0_and_roottask_the_kernel_still_starts(
        boot, tmp_path, machine):
    mods = [Module('kernel', payload('kernel')),
            data_file(tmp_path, 'data.bin', 5000)]
    built = build(tmp_path, mods)
    b = boot(built.path, machine=machine)
    b.expect_lines([
        '  Scanning kernel.elf',
        '  WARNING: No sigma0 module specified -- setup might not boot!',
        '  WARNING: No roottask module specified -- setup might not boot!',
        f'  Moving up to 2 modules behind {handoff.module_address(""):x}'])
    b.expect('  Loading kernel.elf')
    b.expect(handoff.END, timeout=15)
    assert handoff.verify(b.output, mods, machine,
                          entry=handoff.Entry.of(b)) == []
    b.expect_reset()


# -- failures ---------------------------------------------------------------

def patched_module(built, index, offset, data):
    """Writes `data` over the image's copy of module `index`, at `offset`
    into it; the image tool itself refuses such files."""
    image = read_image(built.path)
    raw = bytearray(built.path.read_bytes())
    at = image.off(image.modules[index].start) + offset
    raw[at:at + len(data)] = data
    built.path.write_bytes(raw)
    return built


def retyped_kernel(d):
    """The kernel's record marked as an other module."""
    built = build(d, standard_modules(d))
    image = read_image(built.path)
    raw = bytearray(built.path.read_bytes())
    at = image.off(image.modules[0].addr)
    flags = MOD_INFO.get(raw, 'flags', at)
    MOD_INFO.put(raw, 'flags', flags & ~constant('Mod_info_flag_mod_mask'), at)
    built.path.write_bytes(raw)
    return built


def sigma0_with(d, patch):
    e = Elf_bytes(payload('sigma0'))
    patch(e)
    return build(d, standard_modules(d, sigma0=e.write(d / 'sigma0.elf')))


def data_outside(e):
    p = e.loads()[1]
    e.set_field(p, P_FILESZ, 0x100000)
    e.set_field(p, P_MEMSZ, 0x100000)


def file_size_above_memory_size(e):
    p = e.loads()[1]
    e.set_field(p, P_MEMSZ, e.field(p, P_FILESZ) - 1)


def total_ram_line(machine):
    return ram_lines(MACHINES[machine].ram_regions)[-1]


def gather_failure(who, why):
    return [f'  Scanning {who}', '',
            f'Could not gather load section infos ({why})']


def outside_ram(ram):
    kernel = loaded_segments(payload('kernel'))[0]
    return ['  Loading kernel.elf',
            'To be loaded binary region is out of memory region.',
            f' Binary region: {kernel.paddr:x} - '
            f'{kernel.paddr + kernel.memsz:x}',
            *ram_lines(ram)[:-1], 'Binary outside memory']


def overlap_with_loader(built, machine, console):
    p = Placement(built, machine)
    sigma0 = p.tasks['sigma0'].blocks()[0]
    return ['  New region for list regions:\t' + region_line(
                *sigma0, 'Sigma0', 'sigma0.elf'),
            '  overlaps with:         \t' + region_list_line(
                'kelvarine', p.fixed['kelvarine']),
            REGION_LIST,
            *p.listed(('kernel',), with_modules=True, with_mbi=False),
            'region overlap']


def no_room_for_modules(built, machine, console):
    """The images are reserved at their link addresses and the boot
    information where the region list has it; the modules' blocks rounded
    to pages do not fit above the module address."""
    p = Placement(built, machine)
    assert p.take_region_list(region_dump(console)) == []
    mbi = p.mbi_block()
    taken = [(b, e) for b, e, _ in p.fixed.values()]
    for t in p.tasks.values():
        taken += t.blocks()
    assert mbi[0] % PAGE == 0 and inside(mbi, p.ram), mbi
    assert not any(overlap(mbi, o) for o in taken), mbi
    ram, = p.ram
    need = sum(page_up(size) for size in p.sizes)
    return [p.heading(),
            'fatal: could not find free RAM region for modules',
            f'       need {need:x} bytes above {p.modaddr:x}',
            "Regions of list 'RAM'", region_line(*ram, 'Ram', 'ram'),
            REGION_LIST,
            *p.listed(IMAGE_TYPES, with_modules=False, with_mbi=True)]


def too_few_slots(built, machine, console):
    """One descriptor for each RAM entry and for each region the kernel is
    told of (all but the loader's own), as the loader listed them."""
    _, slots = handoff.Kernel_image.read(
        built.modules[0].path).descriptor_area()
    needed = len(listed_ram(console)) + sum(
        1 for r in region_dump(console) if r[2] != 'Boot')
    assert needed > slots
    return [f'KIP memory descriptor area too small: {needed} descriptors '
            f'needed, {slots} slots']


BELOW_LOADER = [(0, 0x200FFF), (0x1000000, 0x2FFFFFF)]

# name: (image maker taking a directory and the machine, the lines that end
# the boot before the prompt: a list, or a function of the image, the
# machine and the console lines up to the prompt)
FAILURES = {
    'no-kernel-module': (
        lambda d, machine: retyped_kernel(d),
        lambda built, machine, console: [total_ram_line(machine),
                                         'No kernel module available']),
    'modaddr-all-ones': (
        lambda d, machine: build(d, standard_modules(d),
                                 '-modaddr=0xffffffff'),
        lambda built, machine, console: [
            total_ram_line(machine), "Bogus '-modaddr 0xffffffff' parameter",
            '']),
    'kernel-not-elf': (
        lambda d, machine: patched_module(build(d, standard_modules(d)),
                                          0, 0, b'\0'),
        gather_failure('kernel.elf', 'no ELF executable')),
    'kernel-for-another-machine': (
        lambda d, machine: patched_module(build(d, standard_modules(d)),
                                          0, E_MACHINE, struct.pack('<H', 62)),
        gather_failure('kernel.elf', 'wrong ELF architecture')),
    'program-headers-outside-the-module': (
        lambda d, machine: sigma0_with(d, lambda e: e.set_phoff(0x10000)),
        gather_failure('sigma0.elf',
                       'program header table outside the module')),
    'segment-data-outside-the-module': (
        lambda d, machine: sigma0_with(d, data_outside),
        gather_failure('sigma0.elf', 'segment file data outside the module')),
    'file-size-above-memory-size': (
        lambda d, machine: sigma0_with(d, file_size_above_memory_size),
        gather_failure('sigma0.elf', 'segment file size exceeds memory size')),
    'no-room-for-a-relocated-roottask': (
        lambda d, machine: build(d, standard_modules(
            d, roottask=payload('roottask-dyn')), '-mem=44k@0x200000'),
        ['  Scanning roottask-dyn.elf',
         'Not enough free memory to load binary']),
    'sigma0-on-the-loader': (
        lambda d, machine: sigma0_with(
            d, lambda e: e.move_by(0x1001000 - e.entry)),
        overlap_with_loader),
    'no-room-for-the-modules': (
        lambda d, machine: build(
            d, standard_modules(d),
            f'-modaddr {MACHINES[machine].ram[-1][1] - 0x10000:#x}'),
        no_room_for_modules),
    'kernel-below-ram': (
        lambda d, machine: build(d, standard_modules(d), '-mem=32M@0x1000000'),
        outside_ram([(0x1000000, 0x2000000)])),
    'kernel-across-the-end-of-ram': (
        lambda d, machine: build(d, standard_modules(d),
                                 '-mem=2052k@0 -mem=32M@0x1000000'),
        outside_ram([(b, e + 1 - b) for b, e in BELOW_LOADER])),
    'kernel-without-kip': (
        lambda d, machine: build(d, standard_modules(
            d, kernel=payload('kernel-no-kip'))),
        ['  Loading kernel-no-kip.elf', '  find kernel info page...',
         'could not find kernel info page, maybe your kernel is too old']),
    'more-descriptors-than-kip-slots': (
        lambda d, machine: build(d, standard_modules(
            d, kernel=payload('kernel-few-slots'))),
        too_few_slots),
}


@pytest.mark.parametrize('machine', BOARD_PER_CPU)
@pytest.mark.parametrize('case', FAILURES)
def test_a_loading_failure_reports_and_reboots_on_a_key(
        boot, tmp_path, case, machine):
    make, lines = FAILURES[case]
    built = make(tmp_path, machine)
    b = boot(built.path, machine=machine, entry='firmware')
    if callable(lines):
        b.expect(PROMPT)
        lines = [*lines(built, machine, b.lines), '', PROMPT]
        assert b.lines[-len(lines):] == lines, b.describe(
            'expected the boot to end with:\n' + '\n'.join(lines))
    else:
        b.expect_lines([*lines, '', PROMPT])
    b.reboot_on_key()

"""Boot cases of malformed images built from our payloads: a module table
whose records, strings or sizes point outside the image, a short end word,
entry points outside every loaded segment, kernel pages outside RAM, off
their alignment or on one another, overlapping program headers, command
lines the image tool would refuse. Every one ends in its message, the
prompt and the reset; none hangs, none traps behind the shim.

Besides them the images that the loader's rules used to get wrong and that
must now boot completely, verified by the test kernel: "-maxmem=4096" on a
board with less RAM, a module of 4097 bytes, a relocatable sigma0 whose
lowest free block is where a fixed roottask goes, a relocatable roottask
across the end of RAM, 128 modules, and a relocated kernel (the
position-independent test kernel, which checks what it was handed and
ends the emulator with the result).

The tables and command lines are written with images.Patched_image into
images the image tool made from sound inputs; the ELF files are patched
with elf_variants."""

import dataclasses
import pathlib
import re
import sys

import pytest

import handoff
from boot_harness import elf_entry
from elf_variants import Elf_bytes
from emulator import mini_uart_stray
from images import (Module, Patched_image, data_module, make_image,
                    needs_loader, needs_mkimage)
from planning import BOARD_ONLY, plan, plan_descriptors, reported_descriptors
from ram_map import board_map_lines, ram_lines, region_dump
from records import KIP
from shared import (BANNER, BOARD_PER_CPU, BUILD_LINE, KERNEL_KIP,
                    KERNEL_KOPTS, LINK_ADDRESS, MACHINES, PAGE, PLAIN_PROMPT,
                    PROMPT)

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / 'payloads'))
import payload_paths  # noqa: E402

needs_payloads = pytest.mark.skipif(
    payload_paths.payload_dir() is None,
    reason='the test payloads are not built (target payloads)')

pytestmark = [needs_loader, needs_mkimage, needs_payloads]

OUTSIDE_RAM = 0x7F000000           # above the RAM of every emulated board
FAR_OUTSIDE = 0xF0000000           # above the loader's RAM address limit

LOADING = re.compile(r'^  Loading (\S+)(?: \(offset ([-+])0x([0-9a-f]+)\))?$')


def payload(name):
    return pathlib.Path(payload_paths.payload(name))


@dataclasses.dataclass
class Built:
    path: pathlib.Path
    modules: list
    cmdline: str = ''
    table: Patched_image = None     # as the image tool wrote it


def standard(d, kernel=None, sigma0=None, roottask=None, data_size=5000,
             cmdline='', options=(), kernel_payload='kernel'):
    """Kernel (by default the payload 'kernel'), sigma0, roottask and a data
    module, the ELF files patched by the functions given (taking an
    Elf_bytes)."""
    d = pathlib.Path(d)

    def elf(name, patch, as_name=None):
        if patch is None:
            return payload(name)
        e = Elf_bytes(payload(name))
        patch(e)
        return e.write(d / f'{as_name or name}.elf')

    mods = [Module('kernel', elf(kernel_payload, kernel, 'kernel')),
            Module('sigma0', elf('sigma0', sigma0)),
            Module('roottask', elf('roottask', roottask)),
            data_module(d, size=data_size)]
    return Built(make_image(d / 'kelvarine.img', mods, cmdline,
                            options=options), mods, cmdline)


def table(d, patch):
    """The standard image with its module table rewritten by patch(p), a
    Patched_image."""
    built = standard(d)
    built.table = Patched_image(built.path)
    patch(built.table)
    built.table.save()
    return built


def with_cmdline(d, text):
    """The standard image with a loader command line the image tool would
    refuse: made with a stand-in of the same length, then rewritten."""
    built = standard(d, cmdline='x' * len(text), options=['--unchecked'])
    Patched_image(built.path).loader_cmdline(text).save()
    built.cmdline = text
    return built


# -- what the loader says ---------------------------------------------------

def outside_data(p, index, start, size):
    name = p.image.string(p.image.modules[index].name)
    begin, end = p.module_data
    return (f"Module {index} '{name}' start: data [{start:#x}, "
            f"{start + size:#x}) outside the module data [{begin:#x}, "
            f"{end:#x})")


def outside_strings(p, who, at):
    return (f'{who}: string at {at:#x} outside [{p.strings_begin:#x}, '
            f'{p.image.end:#x}), behind the records')


def before_banner(message):
    """A panic of the module table's checks, which run before the banner:
    the first thing on the console."""
    def lines(built, machine):
        return [message(built.table), '', PROMPT]
    lines.first_on_console = True
    return lines


def after_total(*lines):
    """A panic right behind the RAM map (the loader's options)."""
    def expected(built, machine):
        total = ram_lines(MACHINES[machine].ram_regions)[-1]
        return [total, *lines, '', PROMPT]
    return expected


def tail(*lines):
    return lambda built, machine: [*lines, '', PROMPT]


def header_field(p, address):
    """The value of a header address field that resolves to `address`."""
    return address - (0 if p.image.header_direct else p.image.header_addr)


def record_data_at(index, address):
    def patch(p):
        p.point(index, 'start', address)
    return patch


def kernel_page_line(kind, address):
    found = {'kip': 'found kernel info page (via ELF) at',
             'kopts': 'found kernel options (via ELF) at'}[kind]
    return f'  {found} {address:x}'


def descriptor_offset(offset):
    """A kernel whose KIP puts its descriptors at `offset` from the KIP."""
    def patch(e):
        at = KERNEL_KIP + KIP.offset('mem_info')
        e.put_word_at(at, offset << 16 | (e.word_at(at) & 0xFFFF))
    return patch


# The descriptor area's place in the KIP set-up's own assertion.
DESCRIPTORS_ON_THE_KIP = re.compile(
    r'\S+kip_init\.cc:\d+: \S.*: ' + re.escape(
        "Assertion `(unsigned long)md - (unsigned long)qzi >= sizeof(*qzi)' "
        "failed."))


def slots():
    return handoff.Kernel_image.read(payload('kernel')).descriptor_area()[1]


def short_end(p):
    """The end word at the first module's data: the move stops there, and
    the records point behind it."""
    p.end_word(min(m.start for m in p.image.modules))


def short_end_message(p):
    first = min(range(len(p.image.modules)),
                key=lambda i: p.image.modules[i].start)
    m = p.image.modules[first]
    begin, _ = p.module_data
    name = p.image.string(m.name)
    return (f"Module {first} '{name}' start: data [{m.start:#x}, "
            f"{m.start + m.size:#x}) outside the module data [{begin:#x}, "
            f"{m.start:#x})")


# name: (image maker of a directory, the lines that end the boot, a
# function of the image and the machine)
FAILURES = {
    # The module table, checked before the banner.
    'data-outside-ram': (
        lambda d: table(d, record_data_at(3, OUTSIDE_RAM)),
        before_banner(lambda p: outside_data(p, 3, OUTSIDE_RAM, 5000))),
    'data-past-the-image': (
        lambda d: table(d, lambda p: p.record(
            3, size=p.image.end - p.image.modules[3].start + 1)),
        before_banner(lambda p: outside_data(
            p, 3, p.image.modules[3].start,
            p.image.end - p.image.modules[3].start + 1))),
    'size-near-4-gib': (
        lambda d: table(d, lambda p: p.record(3, size=0xFFFFF001)),
        before_banner(lambda p: outside_data(
            p, 3, p.image.modules[3].start, 0xFFFFF001))),
    'empty-module': (
        lambda d: table(d, lambda p: p.record(3, size=0)),
        before_banner(lambda p: "Module 3 'data.bin' empty, modules must "
                                "not have zero size.")),
    'name-outside-ram': (
        lambda d: table(d, lambda p: p.point(1, 'name', 0xF0000000)),
        before_banner(lambda p: outside_strings(p, 'Module 1 name',
                                                0xF0000000))),
    'cmdline-past-the-image': (
        lambda d: table(d, lambda p: p.point(2, 'cmdline', p.image.end + 16)),
        before_banner(lambda p: outside_strings(
            p, "Module 2 'roottask.elf' cmdline", p.image.end + 16))),
    # The kernel's command line would be copied to the kernel.
    'kernel-cmdline-in-the-loader': (
        lambda d: table(d, lambda p: p.point(0, 'cmdline',
                                             LINK_ADDRESS + 0x100)),
        before_banner(lambda p: outside_strings(
            p, "Module 0 'kernel.elf' cmdline", LINK_ADDRESS + 0x100))),
    'loader-cmdline-outside-ram': (
        lambda d: table(d, lambda p: p.header(
            mbi_cmdline=header_field(p, OUTSIDE_RAM))),
        before_banner(lambda p: outside_strings(p, 'Mod_header mbi_cmdline',
                                                OUTSIDE_RAM))),
    'records-outside-ram': (
        lambda d: table(d, lambda p: p.header(mods=header_field(p, OUTSIDE_RAM))),
        before_banner(lambda p: (
            f'Mod_header mods {header_field(p, OUTSIDE_RAM):#x}: 4 records '
            f'at {OUTSIDE_RAM:#x} outside [{p.image.mods_addr:#x}, '
            f'{p.image.end:#x}), behind the header'))),
    # Beyond the planner's window on the board's memory as well: the plan
    # forms the pointer as the board does, and the loader's bound speaks.
    'records-far-outside-ram': (
        lambda d: table(d, lambda p: p.header(mods=header_field(p, FAR_OUTSIDE))),
        before_banner(lambda p: (
            f'Mod_header mods {header_field(p, FAR_OUTSIDE):#x}: 4 records '
            f'at {FAR_OUTSIDE:#x} outside [{p.image.mods_addr:#x}, '
            f'{p.image.end:#x}), behind the header'))),
    'huge-num-mods': (
        lambda d: table(d, lambda p: p.header(num_mods=0x10000000)),
        before_banner(lambda p: 'Mod_header num_mods 268435456: more than '
                                '128 modules')),
    'short-end-word': (
        lambda d: table(d, short_end), before_banner(short_end_message)),

    # The ELF images, checked as they are scanned.
    'kernel-entry-zero': (
        lambda d: standard(d, kernel=lambda e: e.set_entry(0)),
        tail('  Scanning kernel.elf',
             'kernel.elf: entry point 0x0 lies in none of its loaded '
             'segments')),
    'sigma0-entry-outside-its-segments': (
        lambda d: standard(d, sigma0=lambda e: e.set_entry(0x500000)),
        tail('  Scanning sigma0.elf',
             'sigma0.elf: entry point 0x500000 lies in none of its loaded '
             'segments')),
    'program-header-entries-of-16-bytes': (
        lambda d: standard(d, sigma0=lambda e: e.set_phentsize(16)),
        tail('  Scanning sigma0.elf', '',
             'Could not gather load section infos (program header entries '
             'smaller than 32 bytes)')),

    # The kernel's pages, checked before they are written.
    'kip-outside-ram': (
        lambda d: standard(d, kernel=lambda e: e.move_header(0x10, OUTSIDE_RAM)),
        tail(kernel_page_line('kip', OUTSIDE_RAM),
             f'kernel info page at {OUTSIDE_RAM:#x} (344 bytes): not inside '
             f"the kernel's loaded segments")),
    'kip-unaligned': (
        lambda d: standard(d, kernel=lambda e: e.move_header(
            0x10, KERNEL_KIP + 2)),
        tail(kernel_page_line('kip', KERNEL_KIP + 2),
             f'kernel info page at {KERNEL_KIP + 2:#x}: not 4-byte aligned')),
    'kopts-outside-ram': (
        lambda d: standard(d, kernel=lambda e: e.move_header(
            0x11, OUTSIDE_RAM)),
        tail(kernel_page_line('kopts', OUTSIDE_RAM),
             f'kernel options page at {OUTSIDE_RAM:#x} (188 bytes): not '
             f"inside the kernel's loaded segments")),
    # The options page is packed: off its alignment it is simply not there.
    'kopts-unaligned': (
        lambda d: standard(d, kernel=lambda e: e.move_header(
            0x11, KERNEL_KOPTS + 1)),
        tail(kernel_page_line('kopts', KERNEL_KOPTS + 1),
             'Could not find kernel options page')),
    'kopts-on-the-kip': (
        lambda d: standard(d, kernel=lambda e: e.move_header(
            0x11, KERNEL_KIP + 0x100)),
        tail(kernel_page_line('kopts', KERNEL_KIP + 0x100),
             f'kernel options page at {KERNEL_KIP + 0x100:#x} overlaps the '
             f'kernel info page at {KERNEL_KIP:#x}')),
    'descriptors-over-the-kopts': (
        lambda d: standard(d, kernel=descriptor_offset(
            KERNEL_KOPTS - KERNEL_KIP - 0x100)),
        lambda built, machine: [
            kernel_page_line('kopts', KERNEL_KOPTS),
            f'KIP memory descriptors at {KERNEL_KOPTS - 0x100:#x} '
            f'({8 * slots()} bytes) overlap the kernel options page at '
            f'{KERNEL_KOPTS:#x}', '', PROMPT]),
    'descriptors-unaligned': (
        lambda d: standard(d, kernel=descriptor_offset(0x402)),
        tail(kernel_page_line('kopts', KERNEL_KOPTS),
             f'KIP memory descriptors at {KERNEL_KIP + 0x402:#x}: not '
             f'4-byte aligned')),
    'descriptors-on-the-kip': (
        lambda d: standard(d, kernel=descriptor_offset(0x100)),
        tail(kernel_page_line('kopts', KERNEL_KOPTS),
             DESCRIPTORS_ON_THE_KIP, 'Assertion')),
    # The version is checked first, whatever the descriptors' place.
    'other-version-descriptors-on-the-kip': (
        lambda d: standard(d, kernel=descriptor_offset(0x100),
                           kernel_payload='kernel-kip-bad-version'),
        tail(kernel_page_line('kopts', KERNEL_KOPTS),
             'cannot load kernels other than Morvek')),

    # The loader's options.
    'modaddr-whose-round-up-wraps': (
        lambda d: with_cmdline(d, '-modaddr 0xfffff001'),
        after_total("Bogus '-modaddr 0xfffff001' parameter", '')),
}


@pytest.fixture(scope='module')
def made(tmp_path_factory):
    images = {}

    def get(name, maker):
        if name not in images:
            images[name] = maker(tmp_path_factory.mktemp(name))
        return images[name]
    return get


@pytest.mark.parametrize('machine', (*BOARD_PER_CPU, 'raspi4b'))
@pytest.mark.parametrize('case', FAILURES)
def test_a_malformed_image_ends_in_its_message_and_the_reset(
        boot, made, case, machine):
    make, lines = FAILURES[case]
    built = made(case, make)
    b = boot(built.path, machine=machine, entry='firmware')
    want = lines(built, machine)
    if getattr(lines, 'first_on_console', False):
        want[0] = mini_uart_stray(b.console_uart) + want[0]
    b.expect_lines(want)
    assert 'Starting kernel' not in b.output
    b.reboot_on_key()


@pytest.mark.parametrize('load', ['low', 'high'])
def test_a_short_end_word_cuts_the_move_and_is_reported(boot, made, load):
    """Moved from below or above the link address, the image ends at its
    end word: the records behind it are refused, not read."""
    built = made('short-end-word', FAILURES['short-end-word'][0])
    b = boot(built.path, machine='raspi2b', load=load, entry='firmware')
    b.expect_lines(FAILURES['short-end-word'][1](built, 'raspi2b'))
    b.reboot_on_key()


def end_word_at(end):
    """The standard image with its end word set to `end` ('loader': inside
    the loader's own code)."""
    def make(d):
        built = standard(d)
        p = Patched_image(built.path)
        p.end_word(p.image.start + 0x100 if end == 'loader' else end).save()
        return built
    return make


# End words the entry code refuses, (machine, load, end word): inside the
# loader's own code; past the first block of RAM the SoC can have (from
# 0x3F000000 on the BCM2836's Cortex-A7, 0x20000000 on the BCM2835's
# ARM1176), at the link address as well; past it only where the image was
# loaded, 16 MiB above the link address.
REFUSED_END_WORDS = [
    *[('raspi2b', load, end) for load in ('link', 'low', 'high')
      for end in ('loader', 0x7FFFFFFF, 0x80000000, 0xFFFFF000, 0x50000000)],
    ('raspi2b', 'high', 0x3F000004),
    ('raspi0', 'link', 0x20000004),
    ('raspi0', 'high', 0x1F800000),
]


@pytest.mark.parametrize(
    'machine,load,end', REFUSED_END_WORDS,
    ids=[f'{m}-{l}-{e if isinstance(e, str) else f"{e:#x}"}'
         for m, l, e in REFUSED_END_WORDS])
def test_a_refused_end_word_moves_the_loader_whole_and_is_reported(
        boot, made, machine, load, end):
    """An end word that the move cannot take: the loader is moved whole all
    the same, and its module data is taken as empty, so the module table
    is refused with words."""
    built = made(f'end-word-{end}', end_word_at(end))
    p = Patched_image(built.path)
    data = p.symbols['_module_data_start']
    b = boot(built.path, machine=machine, load=load, entry='firmware')
    b.expect(re.compile(
        r'^Image_info module_header 0x[0-9a-f]+: header at 0x[0-9a-f]+ '
        + re.escape(f'outside the module data [{data:#x}, {data:#x})') + '$'))
    b.expect(PROMPT)
    b.reboot_on_key()


# -- images that boot completely -------------------------------------------------

def report_of(b, built, machine):
    b.expect(handoff.END)
    problems = handoff.verify(b.output, built.modules, machine, built.cmdline,
                              entry=handoff.Entry.of(b))
    assert problems == [], b.describe('the kernel report is wrong:\n  '
                                      + '\n  '.join(problems))
    return handoff.parse_report(b.output)


@pytest.mark.parametrize('machine', BOARD_PER_CPU)
def test_maxmem_of_4096_keeps_all_ram(boot, made, machine):
    built = made('maxmem-4096',
                 lambda d: standard(d, cmdline='-maxmem=4096'))
    b = boot(built.path, machine=machine, entry='firmware')
    b.expect_lines([BANNER, BUILD_LINE, *board_map_lines(machine)])
    report_of(b, built, machine)


@pytest.mark.parametrize('size', [PAGE + 1, 1], ids=['4097-bytes', '1-byte'])
@pytest.mark.parametrize('machine', BOARD_PER_CPU)
def test_the_last_byte_of_a_module_is_not_free_ram(
        boot, made, machine, size):
    """The data module lies behind the others: its region ends on the
    first byte of a 1 KiB block, which its descriptor must cover (a
    one-byte module is reserved like any other)."""
    built = made(f'module-{size}', lambda d: standard(d, data_size=size))
    b = boot(built.path, machine=machine, entry='firmware')
    report = report_of(b, built, machine)
    i = len(built.modules) - 1
    last = int(report[f'mbi.mod.{i}.end'], 16) - 1
    assert last % 1024 == 0
    assert last == max(int(report[f'mbi.mod.{j}.end'], 16) - 1
                       for j in range(len(built.modules))), (
        'the module is not the highest: another may cover its last byte')
    bootloader = handoff.md_type('Bootloader')
    assert any(t == bootloader and end == last | 0x3FF
               for _, end, t, _ in handoff.descriptors(report)), (
        f'no Bootloader descriptor ends in the block of {last:#x}')


def sigma0_in_the_way_of_a_fixed_roottask(d):
    """Sigma0 relocatable and linked on the loader; the roottask fixed at
    the lowest free page, where sigma0 would be moved if it were placed
    first."""
    d = pathlib.Path(d)
    roottask = Elf_bytes(payload('roottask'))
    roottask.move_by(PAGE - roottask.entry)
    mods = [Module('kernel', payload('kernel')),
            Module('sigma0', payload('roottask-dyn'), name='sigma0-dyn.elf'),
            Module('roottask', roottask.write(d / 'roottask.elf')),
            data_module(d)]
    return Built(make_image(d / 'kelvarine.img', mods), mods)


@pytest.mark.parametrize('machine', BOARD_PER_CPU)
def test_fixed_images_are_reserved_before_relocatable_ones(
        boot, made, machine):
    built = made('sigma0-before-roottask', sigma0_in_the_way_of_a_fixed_roottask)
    b = boot(built.path, machine=machine, entry='firmware')
    b.expect_lines(['  Scanning kernel.elf', '  Scanning sigma0-dyn.elf',
                    '  Scanning roottask.elf'])
    sigma0 = b.expect(LOADING)
    while sigma0.group(1) != 'sigma0-dyn.elf':
        sigma0 = b.expect(LOADING)
    assert sigma0.group(2) is not None, 'sigma0 was not moved'
    b.expect_lines(['  Loading roottask.elf'])
    report_of(b, built, machine)


def roottask_across_the_end_of_ram(machine):
    def make(d):
        e = Elf_bytes(payload('roottask-dyn'))
        e.move_by(MACHINES[machine].ram[-1][1] - PAGE - e.entry)
        mods = [Module('kernel', payload('kernel')),
                Module('sigma0', payload('sigma0')),
                Module('roottask', e.write(pathlib.Path(d) / 'roottask.elf')),
                data_module(d)]
        return Built(make_image(pathlib.Path(d) / 'kelvarine.img', mods), mods)
    return make


@pytest.mark.parametrize('machine', BOARD_PER_CPU)
def test_a_relocatable_image_across_the_end_of_ram_is_moved(
        boot, made, machine):
    """Its segments overlap nothing: only their place outside RAM makes the
    loader move it."""
    built = made(f'roottask-at-ram-end-{machine}',
                 roottask_across_the_end_of_ram(machine))
    b = boot(built.path, machine=machine, entry='firmware')
    loading = b.expect(LOADING)
    while loading.group(1) != 'roottask.elf':
        loading = b.expect(LOADING)
    assert loading.group(2) == '-', loading.group(0)
    report_of(b, built, machine)


def many_modules(d, count):
    d = pathlib.Path(d)
    mods = [Module('kernel', payload('kernel')),
            Module('sigma0', payload('sigma0')),
            Module('roottask', payload('roottask'))]
    for i in range(count - len(mods)):
        path = d / f'm{i:03}'
        # Two bytes at least: the region list stores no one-byte regions.
        path.write_bytes(bytes([i]) * (2 + i % 7))
        mods.append(Module('other', path))
    return Built(make_image(d / 'kelvarine.img', mods), mods)


def test_128_modules_boot_and_129_are_refused(boot, made):
    built = made('128-modules', lambda d: many_modules(d, 128))
    b = boot(built.path, machine='raspi2b', entry='firmware')
    b.expect(f'  Moving up to 128 modules behind {handoff.module_address(""):x}')
    report = report_of(b, built, 'raspi2b')
    assert int(report['mbi.mods_count'], 16) == 128
    b.close()

    more = pathlib.Path(str(built.path) + '.129')
    more.write_bytes(built.path.read_bytes())
    Patched_image(more).header(num_mods=129).save()
    b = boot(more, machine='raspi2b', entry='firmware')
    b.expect_lines(['Mod_header num_mods 129: more than 128 modules', '',
                    PROMPT])
    b.reboot_on_key()


# -- a relocated kernel -------------------------------------------------------

PIC_CHECKS = ['not on 2 MiB', 'KIP not copied', 'no boot information',
              'no sigma0 or roottask entry', 'options page not filled',
              'no Reserved descriptor over the kernel']


@pytest.mark.parametrize('machine', BOARD_PER_CPU)
def test_a_relocatable_kernel_is_moved_to_2_mib_and_finds_its_pages(
        boot, made, machine):
    pic = payload('kernel-pic')
    kernel = handoff.Kernel_image.read(pic)
    _, segments, dynamic, _, _ = handoff.elf_info(pic)
    low = min(s.addr for s in segments)
    # Linked on the loader with a dynamic segment: it has to move.
    assert dynamic and low <= LINK_ADDRESS < max(s.addr + s.size
                                                 for s in segments)

    def make(d):
        mods = [Module('kernel', pic), Module('sigma0', payload('sigma0')),
                Module('roottask', payload('roottask'))]
        return Built(make_image(pathlib.Path(d) / 'kelvarine.img', mods), mods)

    built = made('pic-kernel', make)
    b = boot(built.path, machine=machine, entry='firmware')
    loading = b.expect(LOADING)
    assert loading.group(1) == 'kernel-pic.elf' and loading.group(2), (
        loading.group(0))
    value = int(loading.group(3), 16)
    offset = (value if loading.group(2) == '+' else -value) & 0xFFFFFFFF
    at = (low + offset) & 0xFFFFFFFF
    assert at % 0x200000 == 0, f'kernel placed at {at:#x}, not on 2 MiB'
    b.expect_lines(['  find kernel info page...',
                    f'  found kernel info page (via ELF) at '
                    f'{(kernel.kip_addr + offset) & 0xFFFFFFFF:x}'])
    b.expect(f'  found kernel options (via ELF) at '
             f'{(kernel.kopts_addr + offset) & 0xFFFFFFFF:x}')
    b.expect(f'  Starting kernel kernel-pic.elf at '
             f'{(elf_entry(pic) + offset) & 0xFFFFFFFF:08x}')
    end = b.wait_end()
    assert end.kind == 'exit', b.describe(f'the kernel ended with {end!r}')
    failed = [name for bit, name in enumerate(PIC_CHECKS)
              if end.code & 1 << bit]
    assert end.code == 0, b.describe(f'the kernel\'s checks failed: {failed}')


# -- the plan says what the board says ----------------------------------------

BOOTING = {
    'maxmem-4096': lambda d: standard(d, cmdline='-maxmem=4096'),
    'module-4097': lambda d: standard(d, data_size=PAGE + 1),
    'sigma0-before-roottask': sigma0_in_the_way_of_a_fixed_roottask,
    'roottask-at-ram-end-raspi2b': roottask_across_the_end_of_ram('raspi2b'),
    '128-modules': lambda d: many_modules(d, 128),
}




def info_fields(**fields):
    """The standard image with fields of its Image_info rewritten."""
    def make(d):
        built = standard(d)
        Patched_image(built.path).image_info(**fields).save()
        return built
    return make


# Image_info as the loader reads it: a version 0 or no module header stop
# it; an end_of_binary or a module_data_start it does not use do not.
IMAGE_INFO_CASES = {
    'info-version-zero': info_fields(version=0),
    'info-no-module-header': info_fields(module_header=0),
    'info-end-of-binary-unused': info_fields(end_of_binary=0x00400000),
    'info-module-data-past-the-image': info_fields(
        module_data_start=0x7E000000),
}

PLANNED = {**{name: make for name, (make, _) in FAILURES.items()},
           'end-word-in-loader': end_word_at('loader'),
           'end-word-past-ram': end_word_at(0x50000000),
           'end-word-past-4-gib': end_word_at(0xFFFFF000), **IMAGE_INFO_CASES,
           **BOOTING}
STARTING = re.compile(r'  Starting kernel .*')


def the_loaders_words(lines, last):
    """The loader's lines up to its last one (index `last`): from its first
    RAM line on where it prints its map, else (a stop before the banner)
    from its first line behind the firmware's and the shim's words."""
    ram = [i for i, l in enumerate(lines[:last]) if l.startswith('  RAM: ')]
    return lines[ram[0] if ram else 0:last + 1]


@pytest.mark.parametrize('case', PLANNED)
def test_the_plan_of_a_malformed_image_is_what_the_board_does(
        boot, made, case):
    """Planned and booted on the same board: the same lines up to the
    panic and the reset, or up to the kernel's entry with the same region
    list and KIP descriptors."""
    built = made(case, PLANNED[case])
    planned, status = plan(built.path, 'raspi2b')
    b = boot(built.path, machine='raspi2b', entry='firmware')
    ends = b.expect(re.compile(f'^({re.escape(PROMPT)}|{STARTING.pattern})$'))
    stopped = ends.group(0) == PROMPT
    assert status == (1 if stopped else 0), '\n'.join(planned)
    console = b.lines
    at = console.index(ends.group(0))
    mine = next(i for i, l in enumerate(planned)
                if l == PLAIN_PROMPT or STARTING.fullmatch(l))
    # The plan's output is not a terminal: its prompt comes without the bold.
    theirs = [PLAIN_PROMPT if l == PROMPT else l
              for l in the_loaders_words(console, at)]
    words = the_loaders_words(planned, mine)
    if not any(l.startswith('  RAM: ') for l in words):
        # Before the banner the console also holds the boot stage's words.
        theirs = theirs[len(theirs) - len(words):]
    assert [l for l in words if not BOARD_ONLY.match(l)] == \
        [l for l in theirs if not BOARD_ONLY.match(l)]
    if stopped:
        b.reboot_on_key()
        return
    b.expect(handoff.END)
    assert region_dump(planned) == region_dump(b.lines)
    descs = plan_descriptors(planned)
    assert descs and descs == reported_descriptors(
        handoff.parse_report(b.output))

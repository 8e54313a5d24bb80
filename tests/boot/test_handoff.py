"""Boot cases of the hand-off to the kernel, with the verifier kernel of
tests/payloads: a full boot whose console and kernel report are checked
field by field (on the BCM2837 and BCM2711 boards as well), the console the
pins carry (the PL011's divisor from the UART clock the firmware reports,
where the loader routes the pins), the kernel's command-line options as
they reach the options page, presetting free memory, the test-option
placeholders in the KIP, the CPU mode the kernel is entered in, the checks
of the options page and the KIP version, and what a kernel finds of the
firmware's HYP entry."""

import re
import struct
import subprocess

import pytest

import emulator
import handoff
import images
from boot_harness import (DEFAULT_EXPECT_TIMEOUT, DEFAULT_TIMEOUT, RAW_LOADS,
                          configs)
from images import (Module, data_module, make_image, needs_loader,
                    needs_mkimage, needs_payloads, payload, read_image,
                    symbol_address)
from ram_map import (MOVING_LINE, REGION_LIST, board_map_lines, listed_ram,
                     ram_lines, region_dump)
from shared import (BANNER, BOARD_PER_CPU, BUILD_LINE, CONSOLE_BAUD,
                    DEFAULT_MODADDR, GOING_ON, MACHINES, MINI_UART, MODE_HYP,
                    MODE_SVC, PROMPT, RAM_ADDRESS_LIMIT, SCTLR_C, WAITING, MiB)

pytestmark = [needs_loader, needs_mkimage, needs_payloads]

DETECTED_HYP = '  Detected HYP kernel, switching to HYP mode'
SWITCH_BACK = ('  Non-HYP kernel detected but running in HYP mode, '
               'switching back.')
ASSUMED_KOPTS = '  assuming kernel options directly following the KIP.'
UTEST_WARNING = ('Warning: -utest_opts= argument too long for feature '
                 'placeholder. Truncated to fit.')
COMPORT_WARNING = [
    'WARNING: Command line options -comport, -comspeed and -comirq',
    '         have been moved to kelvarine and are shared between',
    '         Morvek and kelvarine now. Please remove them from',
    '         your Morvek command line, they do not have an effect',
    '         there.']
TASKS = ('sigma0', 'roottask')
PL011_IBRD = 0x24           # FBRD behind it


def modules(kernel='kernel', kernel_args=None, data_dir=None):
    """The image's modules: a kernel variant named kernel.elf, sigma0, the
    roottask and, with `data_dir`, a data module behind them."""
    mods = [Module('kernel', payload(kernel), name='kernel.elf',
                   args=kernel_args)]
    mods += [Module(t, payload(t), name=f'{t}.elf') for t in TASKS]
    if data_dir is not None:
        mods.append(data_module(data_dir))
    return mods


@pytest.fixture(scope='module')
def image_for(tmp_path_factory):
    """image_for(kernel, kernel_args, cmdline, data=False) -> (image, modules),
    made once per worker and combination."""
    made = {}

    def make(kernel='kernel', kernel_args=None, cmdline='', data=False):
        key = (kernel, kernel_args, cmdline, data)
        if key not in made:
            d = tmp_path_factory.mktemp('image')
            mods = modules(kernel, kernel_args, d if data else None)
            # Loader options as given, out-of-range values too.
            made[key] = (make_image(d / 'kelvarine.img', mods, cmdline,
                                    options=['--unchecked'] if cmdline else []),
                         mods)
        return made[key]
    return make


# -- what the loader prints about the kernel --------------------------------

def kernel_image(kernel):
    return handoff.Kernel_image.read(payload(kernel))


def kip_line(kernel):
    return f'  found kernel info page (via ELF) at {kernel_image(kernel).kip_addr:x}'


def kopts_line(kernel):
    """How the options page is found: by its program header, or assumed."""
    phdrs = handoff.elf_info(payload(kernel))[3]
    if not any(p['type'] == handoff.PT_KOPTS for p in phdrs):
        return ASSUMED_KOPTS
    return f'  found kernel options (via ELF) at {kernel_image(kernel).kopts_addr:x}'


def config_lines(kernel):
    """The sigma0 and roottask lines of the KIP set-up: entries from the task
    images, stack pointers as the kernel image provides them."""
    kip = kernel_image(kernel)
    s0, rt = (handoff.elf_info(payload(t))[0] for t in TASKS)
    return [f'  Sigma0 config    ip:{s0:08x} '
            f'sp:{kip.kip_field("sigma0_esp"):08x}',
            f'  Roottask config  ip:{rt:08x} '
            f'sp:{kip.kip_field("root_esp"):08x}']


def start_line(kernel):
    return f'  Starting kernel kernel.elf at {handoff.elf_info(payload(kernel))[0]:08x}'


def mode_lines(kernel, machine, entry):
    """What the mode decision prints for a kernel that can be entered."""
    hyp_entry = entry == 'firmware' and (machine == 'raspi2b'
                                         or MACHINES[machine].aarch64)
    if hyp_entry and not kernel_image(kernel).has_feature('arm:hyp'):
        return [SWITCH_BACK]
    return []


def panic_end(b, *message):
    """The panic's lines, one after the other, then: no reset before a key,
    the key, "Rebooting." and the board's reset."""
    b.expect_lines([*message, '', PROMPT])
    b.reboot_on_key()


def report_of(b, mods, machine, cmdline='', timeout=None):
    """The kernel report, after checking every field of it (the console
    description: the UART the boot's pins lead the loader to)."""
    b.expect(handoff.END, timeout=timeout)
    problems = handoff.verify(b.output, mods, machine, cmdline,
                              console=b.console_uart,
                              entry=handoff.Entry.of(b))
    assert problems == [], b.describe('the kernel report is wrong:\n  '
                                      + '\n  '.join(problems))
    return handoff.parse_report(b.output)


def free_gaps(ram, regions):
    """The largest stretches of RAM up to the presetting limit that no
    region touches, in ascending order."""
    gaps = []
    occupied = sorted((b, e) for b, e, _, _ in regions)
    for begin, end in ram:
        if begin > RAM_ADDRESS_LIMIT:
            continue
        end = min(end, RAM_ADDRESS_LIMIT)
        b = begin
        for gb, ge in occupied:
            if ge < b:
                continue
            if gb > end:
                break
            if b < gb:
                gaps.append((b, gb - 1))
            b = max(b, ge + 1)
        if b <= end:
            gaps.append((b, end))
    return gaps


def preset_line(begin, end, value):
    return f"Presetting memory {begin:16x} - {end:16x} to '0x{value:x}'"


# -- 1. a full boot ---------------------------------------------------------

@configs(machines=(*BOARD_PER_CPU, 'raspi3b', 'raspi3ap', 'raspi4b'))
def test_a_full_boot_reports_every_step_and_hands_over_everything(
        boot, image_for, cfg):
    image, mods = image_for(kernel_args='-tbuf_entries=0x20', data=True)
    machine = cfg['machine']
    b = boot(image, **cfg)
    # The image's modules go by their names; the arguments are not shown.
    scanning = ['  Scanning kernel.elf', '  Scanning sigma0.elf',
                '  Scanning roottask.elf']
    moving = f'  Moving up to {len(mods)} modules behind {DEFAULT_MODADDR:x}'
    b.expect_lines([BANNER, BUILD_LINE, *board_map_lines(machine), *scanning,
                    moving])
    b.expect_lines(['  Loading kernel.elf', '  find kernel info page...',
                    kip_line('kernel'),
                    *mode_lines('kernel', machine, cfg['entry']),
                    '  Loading sigma0.elf', '  Loading roottask.elf',
                    REGION_LIST])
    b.expect_lines([kopts_line('kernel'), *config_lines('kernel'),
                    start_line('kernel'), handoff.BEGIN])
    report = report_of(b, mods, machine)
    # Nothing but moves between their heading and the kernel's loading, and
    # nothing but regions in the list.
    lines = b.lines
    moved = lines[lines.index(moving) + 1:lines.index('  Loading kernel.elf')]
    moved = [MOVING_LINE.fullmatch(line) or line for line in moved]
    assert all(isinstance(m, re.Match) for m in moved), moved
    listed = lines[lines.index(REGION_LIST) + 1:lines.index(kopts_line('kernel'))]
    assert len(region_dump(lines)) == len(listed), listed

    # Each move copies a module from its place in the image to the place
    # the boot information gives it; the records follow the image's order
    # here, kernel, sigma0, roottask, data.
    placed = read_image(image).modules
    for m in moved:
        i = int(m.group(1))
        src, src_end, dest, dest_end = (int(m.group(n), 16) for n in (2, 3, 4, 5))
        size = int(m.group(6))
        assert (src, size) == (placed[i].start, placed[i].size), m.group(0)
        assert src_end == src + size - 1 and dest_end == dest + size - 1, m.group(0)
        assert dest == int(report[f'mbi.mod.{i}.start'], 16), m.group(0)
    assert len({m.group(1) for m in moved}) == len(moved), 'a module moved twice'
    for i in set(range(len(mods))) - {int(m.group(1)) for m in moved}:
        assert int(report[f'mbi.mod.{i}.start'], 16) == placed[i].start, (
            f'module {i} changed place without a moving line')

    dump = region_dump(b.lines)
    assert [r[0] for r in dump] == sorted(r[0] for r in dump), 'dump unordered'
    names = {r[3]: r[2] for r in dump}
    assert (names.get('kernel.elf'), names.get('sigma0.elf'),
            names.get('roottask.elf')) == ('Kern', 'Sigma0', 'Root'), dump


# What GPIO 14 and 15 carry when the loader starts, and the UART it must
# take: (machine, entry, pins).
PIN_CASES = {
    # A Pi 3 whose firmware gave the pins to the PL011 (Bluetooth off).
    'raspi3b-alt0': ('raspi3b', 'firmware', 'alt0'),
    # A Pi 3 without a firmware set-up: the loader routes the mini UART and
    # takes its rate from the core clock.
    'raspi3b-input': ('raspi3b', 'firmware', 'input'),
    # The same on a Pi 4, and its firmware's own set-up (the mini UART).
    'raspi4b-alt0': ('raspi4b', 'firmware', 'alt0'),
    'raspi4b-input': ('raspi4b', 'firmware', 'input'),
    'raspi4b-alt5': ('raspi4b', 'firmware', 'alt5'),
    # The mini UART on SoCs whose own console is the PL011 (a Pi Zero W).
    'raspi2b-alt5': ('raspi2b', 'emulator', 'alt5'),
    'raspi0-alt5': ('raspi0', 'firmware', 'alt5'),
}


@pytest.mark.parametrize('machine, entry, pins', PIN_CASES.values(),
                         ids=PIN_CASES.keys())
def test_the_console_is_the_uart_the_pins_carry(boot, image_for, machine,
                                                entry, pins):
    image, mods = image_for()
    b = boot(image, machine=machine, load='link', entry=entry, pins=pins)
    mini = b.console_uart.kind == MINI_UART
    # The mini UART is the emulator's second serial port, the PL011 its
    # first: the report arrives on the port of the UART the pins carry.
    assert b.console == ('uart1' if mini else 'uart0')
    b.expect_lines([BANNER, BUILD_LINE, *board_map_lines(machine)])
    report = report_of(b, mods, machine)
    assert report['console'] == b.console_uart.kind
    if mini:
        assert b.other_serial_output == b'', b.describe('the PL011 was used')


@pytest.mark.parametrize('machine', BOARD_PER_CPU)
def test_the_pl011_the_loader_routes_runs_at_the_reported_uart_clock(
        boot, image_for, machine):
    """Pins left as the emulator leaves them: the loader asks the firmware
    for the UART clock and sets the divisor from it (in 1/64: the integer
    part in IBRD, the fraction in FBRD), read while it waits for a key."""
    image, _ = image_for(cmdline='-wait')
    b = boot(image, machine=machine, load='link', entry='firmware',
             pins='input')
    b.expect(WAITING)
    divisor = emulator.uart_clock(machine) * 4 // CONSOLE_BAUD
    assert struct.unpack('<2I', b.read_memory(
        b.console_uart.base + PL011_IBRD, 8)) == (divisor >> 6,
                                                  divisor & 0x3F)
    b.send(' ')
    b.expect_lines([GOING_ON, '', BANNER])


@pytest.mark.parametrize('addressing', ['direct', 'mixed'])
@configs(loads=('link', 'low'), entries=('emulator',))
def test_images_with_absolute_module_tables_hand_over_the_same(
        boot, tmp_path, cfg, addressing):
    """Other tools may write the module table with absolute addresses, in
    the header, in some records or in all of them: such images boot and
    hand over exactly what a relative table gives."""
    mods = modules(data_dir=tmp_path)
    image = make_image(tmp_path / 'kelvarine.img', mods,
                       options=['--addressing', addressing])
    b = boot(image, **cfg)
    report_of(b, mods, cfg['machine'])


@configs(loads=('link',), entries=('emulator',))
def test_the_kernel_gets_its_own_command_line_in_whatever_order_it_is_given(
        boot, tmp_path, cfg):
    """The loader hands the first base module's command line to the kernel;
    the image tool records the kernel first, so the order on its command
    line does not matter."""
    kernel, sigma0, roottask, data = modules(kernel_args='-nokdg',
                                             data_dir=tmp_path)
    image = make_image(tmp_path / 'kelvarine.img',
                       [data, roottask, sigma0, kernel])
    b = boot(image, **cfg)
    b.expect(start_line('kernel'))
    report_of(b, [kernel, sigma0, roottask, data], cfg['machine'])


# -- 2. the kernel's command-line options -----------------------------------

LONG = 'b' * 200
# Stands for the words of all the loader's boolean options on one line.
EVERY_BOOLEAN = 'every-boolean-option'


def kdg_cmd_cut(text):
    """`text` as far as the options page's kdg_cmd takes it."""
    return lambda: text[:handoff.kdg_cmd_room()]


# kernel arguments: (the options page flags the command line sets, by name;
# page fields, a value or a function giving it; warning)
KERNEL_OPTIONS = {
    EVERY_BOOLEAN: (None, {}, False),
    # " -esc" does not match inside " -serial_esc"; a longer word counts.
    '-serial_esc -waitlonger': (('F_serial_esc', 'F_wait'), {}, False),
    '-kmemsize=0x1000 -tbuf_entries 12 -out_buf=010':
        (('F_kmemsize', 'F_tbuf_entries', 'F_out_buf'),
         dict(kmemsize=0x1000, tbuf_entries=12, out_buf=8), False),
    # The first occurrence decides; "=" at the end of the line stores 0.
    '-kmemsizeX -kmemsize=5 -out_buf=-1 -tbuf_entries=':
        (('F_tbuf_entries', 'F_out_buf'),
         dict(kmemsize=0, tbuf_entries=0, out_buf=0xFFFFFFFF), False),
    '-kdg_cmd=JS -nokdg': (('F_kdg_cmd', 'F_nokdg'), dict(kdg_cmd='JS'),
                           False),
    '-kdg_cmd JS,g -wait': (('F_kdg_cmd', 'F_wait'), dict(kdg_cmd='JS,g'),
                            False),
    '-kdg_cmd= -nokdg': (('F_kdg_cmd', 'F_nokdg'), dict(kdg_cmd=''), False),
    f'-kdg_cmd={LONG}': (('F_kdg_cmd',), dict(kdg_cmd=kdg_cmd_cut(LONG)),
                         False),
    '-comport 2 -wait': (('F_wait',), {}, True),
    'x-comirq=4': ((), {}, True),
}


@pytest.mark.parametrize('args', KERNEL_OPTIONS)
@configs(loads=('link',), entries=('emulator',))
def test_kernel_options_reach_the_options_page(boot, image_for, cfg, args):
    flag_names, fields, warns = KERNEL_OPTIONS[args]
    if args == EVERY_BOOLEAN:
        args = ' '.join(text.strip() for text, _ in handoff.boolean_opts())
        flags = sum(flag for _, flag in handoff.boolean_opts())
    else:
        flags = sum(handoff.kopts_constant(name) for name in flag_names)
    image, mods = image_for(kernel_args=args)
    b = boot(image, **cfg)
    b.expect_lines([kopts_line('kernel'),
                    *(COMPORT_WARNING if warns else []),
                    *config_lines('kernel')])
    report = report_of(b, mods, cfg['machine'])
    assert int(report['kopts.flags'], 16) == flags | handoff.uart_flags()
    for field, value in fields.items():
        got = report[f'kopts.{field}']
        value = value() if callable(value) else value
        assert (got if field == 'kdg_cmd' else int(got, 16)) == value, field


# The words of these lines: more than the cases above, those the check of
# the image tool has to get right.
CHECKED_WORDS = [
    *KERNEL_OPTIONS,
    '-waitx -escape -nohltx -frob -kmemsizeX=5 -kmemsize=64',
    '-tbuf_entries 7 -tbuf_entries=9 -apic_off -out_buf12',
]


def checked_flags(args):
    """The options page flags the image tool's check of the kernel's line
    says the loader sets: for every word the option it spells, or the one
    the check says the loader reads it as; none for a word it calls unknown
    or hidden by an earlier one."""
    planner = images.MKIMAGE.parent / 'kelvarine-plan'
    out = subprocess.run([str(planner), '--check-cmdline', '',
                          'kernel.elf ' + args], capture_output=True,
                         text=True, timeout=60).stdout
    judged = {}
    for line in out.splitlines():
        if m := re.search(r'"([^"]+)": the loader reads it as "([^"]+)"', line):
            judged.setdefault(m.group(1), []).append(m.group(2))
        elif m := re.search(r'"([^"]+)": not a kernel option', line):
            judged[m.group(1)] = []
        elif m := re.search(r'" hides "([^"]+)" from the loader', line):
            judged[m.group(1)] = []
    names = {text.strip(): flag for text, flag in handoff.boolean_opts()}
    valued = {text.strip(): flag for text, flag, _ in handoff.unsigned_opts()}
    valued['-kdg_cmd'] = handoff.kopts_constant('F_kdg_cmd')
    flags, words = 0, args.split()
    for i, w in enumerate(words):
        if i and words[i - 1] in valued and words[i - 1] not in judged:
            continue                               # the value of the last
        for name in judged.get(w, [w.split('=')[0]]):
            flags |= names.get(name, 0) | valued.get(name, 0)
    return flags


@pytest.mark.parametrize('args', CHECKED_WORDS)
def test_the_image_tools_check_agrees_with_the_loaders_flags(
        boot, image_for, args):
    if args == EVERY_BOOLEAN:
        args = ' '.join(text.strip() for text, _ in handoff.boolean_opts())
    image, mods = image_for(kernel_args=args)
    b = boot(image, machine='raspi2b', load='low', entry='firmware')
    b.expect(handoff.END)
    flags = int(handoff.parse_report(b.output)['kopts.flags'], 16)
    assert flags & ~handoff.uart_flags() == checked_flags(args)


# -- 3. presetting free memory and the test-option placeholders -------------

# Two RAM entries per board that keep the shim's page out of the fill, so a
# fault after presetting would still be reported.
SHIM_SAFE_MAP = '-mem=64M@0 -mem=32M@0x8000000'


# Presetting writes every free byte, up to 960 MiB on the 1 GiB boards: the
# waits for it grow with the board's RAM, at the least an emulated core
# writes per second on a fully loaded host.
SLOWEST_FILL_RATE = 16 * MiB


def fill_wait(machine):
    """Seconds to wait for a boot that presets the board's free RAM."""
    ram = sum(size for _, size in MACHINES[machine].ram_regions)
    return DEFAULT_EXPECT_TIMEOUT + ram / SLOWEST_FILL_RATE


def preset_boot(boot, image, cfg):
    """A boot whose whole life and waits allow for presetting all RAM."""
    extra = fill_wait(cfg['machine'])
    return boot(image, timeout=DEFAULT_TIMEOUT + extra, **cfg)


def check_presetting(b, mods, machine, cmdline, value):
    """The fill lines are exactly the gaps between the dumped regions, in
    ascending order, between the options-page line and the KIP set-up."""
    b.expect(handoff.BEGIN, timeout=fill_wait(machine))
    lines = b.lines
    regions = region_dump(lines)
    gaps = free_gaps(listed_ram(lines), regions)
    assert gaps, 'no free memory to preset'
    want = [preset_line(g, e, value) for g, e in gaps]
    got = [line for line in lines if line.startswith('Presetting memory ')]
    filled = [tuple(int(w, 16) for w in line.split()[2:5:2]) for line in got]
    hit = [(f'{fb:x}-{fe:x}', name) for fb, fe in filled
           for rb, re_, _, name in regions if rb <= fe and fb <= re_]
    assert got == want, b.describe(
        'presetting does not fill exactly the free gaps; expected:\n  '
        + '\n  '.join(want) + f'\nreserved regions filled: {hit}')
    around = [kopts_line('kernel'), *want, config_lines('kernel')[0]]
    start = lines.index(around[0])
    assert lines[start:start + len(around)] == around, b.describe(
        'the presetting lines are not where they belong')
    report_of(b, mods, machine, cmdline, timeout=fill_wait(machine))


@configs()
def test_presetmem_fills_every_free_byte_and_nothing_reserved(
        boot, image_for, cfg):
    # Also the image's first copy at 'low' or 'high' is free memory by now.
    cmdline = '-presetmem=0xaa'
    image, mods = image_for(cmdline=cmdline, data=True)
    b = preset_boot(boot, image, cfg)
    check_presetting(b, mods, cfg['machine'], cmdline, 0xAA)


@configs(loads=('link',))
def test_presetmem_over_a_mem_map_takes_the_fill_byte_from_the_low_bits(
        boot, image_for, cfg):
    cmdline = f'{SHIM_SAFE_MAP} -presetmem=0x15a'
    image, mods = image_for(cmdline=cmdline, data=True)
    b = preset_boot(boot, image, cfg)
    b.expect_lines([BANNER, BUILD_LINE,
                    *ram_lines([(0, 64 * MiB), (0x8000000, 32 * MiB)])])
    check_presetting(b, mods, cfg['machine'], cmdline, 0x5A)


UTEST_FEATURES = ['utest_opts=xxxxxxxx', 'arm:v7', 'utest_opts=yyy',
                  'utest_opts=']
# (kernel, kernel arguments): (features in the KIP, warning lines)
UTEST_CASES = {
    ('kernel-utest', '-utest_opts=abcdefghijk -wait'):
        (['utest_opts=abcdefgh', 'arm:v7', 'utest_opts=abc', 'utest_opts='], 3),
    # Room enough in the first placeholder, which keeps its last characters.
    ('kernel-utest', '-utest_opts=ab'):
        (['utest_opts=abxxxxxx', 'arm:v7', 'utest_opts=aby', 'utest_opts='], 1),
    ('kernel-utest', '-utest_opts= -wait'): (UTEST_FEATURES, 0),
    ('kernel-utest', 'x-utest_opts=abc'): (UTEST_FEATURES, 0),
    ('kernel', '-utest_opts=abcde'): ([], 0),
}


@pytest.mark.parametrize('kernel, args', UTEST_CASES)
@configs(loads=('link',), entries=('firmware',))
def test_utest_opts_patch_every_placeholder(boot, image_for, cfg, kernel, args):
    features, warnings = UTEST_CASES[kernel, args]
    image, mods = image_for(kernel, args)
    b = boot(image, **cfg)
    b.expect_lines([kopts_line(kernel), *[UTEST_WARNING] * warnings,
                    *config_lines(kernel)])
    report = report_of(b, mods, cfg['machine'])
    assert [report[f'kip.feature.{i}'] for i in range(len(features))] == features
    assert int(report['kip.feature.count'], 16) == len(features)


@configs(machines=('raspi2b',), loads=('link',), entries=('emulator',))
def test_options_parser_warns_before_the_placeholders(boot, image_for, cfg):
    image, mods = image_for('kernel-utest', '-comspeed=9600 -utest_opts=abcdefghi')
    b = boot(image, **cfg)
    b.expect_lines([kopts_line('kernel-utest'), *COMPORT_WARNING,
                    *[UTEST_WARNING] * 3, *config_lines('kernel-utest')])
    report_of(b, mods, cfg['machine'])


# -- 4. the CPU mode of the kernel ------------------------------------------

NO_SWITCH = ('', 'No switching functionality available on this platform.', '')
NO_VIRT = ('', 'CPU does not support Virtualization Extensions', '')

# (kernel, machine, entry): (line after the KIP line, mode at kernel entry
# or the panic's lines)
MODE_CASES = {
    ('kernel', 'raspi2b', 'emulator'): (None, MODE_SVC),
    ('kernel', 'raspi2b', 'firmware'): (SWITCH_BACK, MODE_SVC),
    ('kernel-hypx', 'raspi2b', 'firmware'): (SWITCH_BACK, MODE_SVC),
    ('kernel-hypx', 'raspi2b', 'emulator'): (None, MODE_SVC),
    ('kernel-hyp', 'raspi2b', 'firmware'): (None, MODE_HYP),
    ('kernel-hyp', 'raspi2b', 'emulator'): (DETECTED_HYP, NO_SWITCH),
    ('kernel', 'raspi0', 'emulator'): (None, MODE_SVC),
    ('kernel', 'raspi0', 'firmware'): (None, MODE_SVC),
    ('kernel-hypx', 'raspi0', 'firmware'): (None, MODE_SVC),
    ('kernel-hyp', 'raspi0', 'emulator'): (DETECTED_HYP, NO_VIRT),
    ('kernel-hyp', 'raspi0', 'firmware'): (DETECTED_HYP, NO_VIRT),
    ('kernel', 'raspi3b', 'firmware'): (SWITCH_BACK, MODE_SVC),
    ('kernel-hyp', 'raspi3b', 'firmware'): (None, MODE_HYP),
    ('kernel', 'raspi3ap', 'firmware'): (SWITCH_BACK, MODE_SVC),
    ('kernel-hyp', 'raspi3ap', 'firmware'): (None, MODE_HYP),
    ('kernel', 'raspi4b', 'firmware'): (SWITCH_BACK, MODE_SVC),
    ('kernel-hyp', 'raspi4b', 'firmware'): (None, MODE_HYP),
}


def cpu_mode(b):
    """The boot processor's mode as the emulator's monitor names it."""
    psr = re.search(r'^PSR=.* (\w+32)\s*$',
                    b.monitor('info registers'), re.M)
    return psr and psr.group(1)


@pytest.mark.parametrize('kernel, machine, entry', MODE_CASES)
def test_the_kernel_is_entered_in_its_mode_or_the_loader_stops(
        boot, image_for, kernel, machine, entry):
    line, outcome = MODE_CASES[kernel, machine, entry]
    image, mods = image_for(kernel)
    b = boot(image, machine=machine, load='link', entry=entry)
    found = [kip_line(kernel), *([line] if line else [])]
    if isinstance(outcome, tuple):
        b.expect_lines([*found, *outcome, '', PROMPT])
        assert cpu_mode(b) == 'svc32', 'the mode changed before the panic'
        assert '  Loading sigma0.elf' not in b.output
        b.send('x')
        b.expect_lines(['Rebooting.', ''])
        b.expect_reset()
        return
    b.expect_lines([*found, '  Loading sigma0.elf'])
    report = report_of(b, mods, machine)
    assert int(report['entry.mode'], 16) == outcome


@pytest.mark.parametrize('load', RAW_LOADS)
def test_switching_back_from_hyp_keeps_the_stack_pointer(boot, image_for, load):
    # The same image entered in SVC and in HYP reaches the kernel along the
    # same calls, so any difference is the switch's.
    image, mods = image_for('kernel')
    sp = {}
    for entry in ('emulator', 'firmware'):
        b = boot(image, machine='raspi2b', load=load, entry=entry)
        sp[entry] = report_of(b, mods, 'raspi2b')['entry.sp']
        b.close()
    assert SWITCH_BACK in b.output
    assert sp['firmware'] == sp['emulator'], sp


# -- 5. the options page and the KIP version --------------------------------

@configs(loads=('link',))
@pytest.mark.parametrize('kernel', ['kernel-no-kopts-phdr',
                                    'kernel-kip-minor-version',
                                    'kernel-desc-348', 'kernel-kip-on-4'])
def test_kernel_pages_the_parts_allow_boot(boot, image_for, cfg, kernel):
    """The options page behind the KIP, a KIP of another minor version, and
    (the loader's accesses to the KIP and its descriptors are 32-bit words)
    descriptors right behind the KIP's 344 bytes and a KIP on a 4-byte
    boundary."""
    image, mods = image_for(kernel)
    b = boot(image, **cfg)
    b.expect_lines([kip_line(kernel)])
    b.expect_lines([kopts_line(kernel), *config_lines(kernel),
                    start_line(kernel)])
    report = report_of(b, mods, cfg['machine'])
    kip = kernel_image(kernel)
    assert int(report['kip.addr'], 16) == kip.kip_addr
    assert int(report['kip.mem_info'], 16) == kip.kip_field('mem_info')
    assert int(report['kopts.addr'], 16) == kip.kopts_addr
    assert int(report['kip.version'], 16) == kip.kip_field('version')


PAGE_PANICS = {
    'kernel-kopts-bad-magic': ['Could not find kernel options page'],
    'kernel-kopts-bad-version':
        ['Cannot boot kernel with incompatible options version: 2, need 3'],
    'kernel-kip-bad-version': ['cannot load kernels other than Morvek'],
}


@configs(loads=('link',))
@pytest.mark.parametrize('kernel', PAGE_PANICS)
def test_a_wrong_options_page_or_kip_version_stops_the_boot(
        boot, image_for, cfg, kernel):
    image, _ = image_for(kernel)
    b = boot(image, **cfg)
    panic_end(b, kopts_line(kernel), *PAGE_PANICS[kernel])
    assert '  Sigma0 config' not in b.output
    assert '  Starting kernel' not in b.output


# -- 6. the firmware's entry, as hard as the architecture allows ------------

# The boards the firmware enters in HYP mode, with HYP's traps all set (the
# performance monitors' and debug registers' in HDCR too), the physical
# counter closed to PL1, the virtual timer enabled and due and CP10/CP11
# trapped (shared.HARD_HYP).
HARD_ENTRY_BOARDS = ('raspi2b', 'raspi3b', 'raspi4b')


@pytest.mark.parametrize('load', ['link', 'high'])
@pytest.mark.parametrize('kernel', ['kernel', 'kernel-hyp'])
@pytest.mark.parametrize('machine', HARD_ENTRY_BOARDS)
def test_from_the_firmwares_hyp_entry_the_kernel_finds_its_mode_usable(
        boot, image_for, machine, kernel, load):
    """A kernel in SVC mode reads both counters, PMCR and the cycle counter
    (its first instructions) and its CP15 registers where HYP mode trapped
    them; a HYP kernel gets HYP mode as the firmware left it but for the
    FPU, which the loader opened in HYP (it traps there at entry) and the
    kernel finds enabled; the caches off after a move. report_of checks
    every field (handoff.check_entry)."""
    image, mods = image_for(kernel)
    b = boot(image, machine=machine, load=load, entry='firmware')
    b.expect(kip_line(kernel))
    report = report_of(b, mods, machine)
    hyp = kernel == 'kernel-hyp'
    assert int(report['entry.mode'], 16) == (MODE_HYP if hyp else MODE_SVC)
    assert (SWITCH_BACK in b.lines) == (not hyp)
    assert report['entry.cntpct'] != 'none' and 'entry.cntvct' in report
    assert 'entry.pmcr' in report and 'entry.pmccntr' in report
    assert (report['entry.cpacr_cp10_cp11'], report['entry.fpexc_en']) == \
        ('f', '1')


HYP_REPORT = re.compile(r'^CPU exception taken to HYP: (.*), '
                        r'HSR 0x([0-9a-f]{8}), ELR 0x([0-9a-f]{8})$')
HSR_HVC = 0x4A000000        # class 0x12, a 32-bit instruction, #0


@pytest.mark.parametrize('machine', HARD_ENTRY_BOARDS)
def test_a_trap_to_hyp_behind_an_svc_kernel_gives_the_loaders_line_and_reset(
        boot, image_for, machine):
    """HVBAR found pointing at no memory, HYP's exceptions found big-endian
    and Thumb: behind a kernel in SVC mode HVBAR points at the loader's
    report, taken in little-endian ARM state, which answers the kernel's
    HVC with one line on the kernel's UART (the PL011, the mini UART) and
    the board's reset."""
    image, _ = image_for('kernel-hvc')
    b = boot(image, machine=machine, load='link', entry='firmware',
             poison_hvbar=True)
    b.expect_lines([SWITCH_BACK, '  Loading sigma0.elf'])
    b.expect(start_line('kernel-hvc'))
    m = b.expect(HYP_REPORT)
    hvc = symbol_address(payload('kernel-hvc'), 'kernel_hvc')
    assert (m.group(1), int(m.group(2), 16), int(m.group(3), 16)) == \
        ('hypervisor call', HSR_HVC, hvc + 4), m.group(0)
    b.expect_reset()
    assert handoff.BEGIN not in b.output


@pytest.mark.parametrize('load', ['link', 'high'])
def test_a_data_cache_left_on_in_hyp_is_off_for_the_move_and_kept_otherwise(
        boot, image_for, load):
    image, mods = image_for('kernel-hyp')
    b = boot(image, machine='raspi2b', load=load, entry='firmware',
             hsctlr_c=True)
    report = report_of(b, mods, 'raspi2b')
    assert int(report['entry.ctlr_ci'], 16) == (0 if b.moves else SCTLR_C)

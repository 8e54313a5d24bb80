"""What the verifier kernel (tests/payloads/kernel) should report.

The kernel prints one KEY=VALUE line per fact between the lines
KERNEL-REPORT-BEGIN and KERNEL-REPORT-END. This module

- parses that text (`parse_report`),
- computes from the image description the values that do not depend on
  where the loader put things (`expected_report`), and compares them
  (`compare`, one message per field),
- checks the placement-dependent values for consistency
  (`check_placement`): module addresses, descriptors, relocation offsets.

A boot case typically does::

    mods = [images.Module('kernel', KERNEL, args='-wait'),
            images.Module('sigma0', SIGMA0), images.Module('roottask', ROOTTASK)]
    b = boot(images.make_image(tmp_path / 'img', mods, cmdline), **cfg)
    b.expect(handoff.END)
    assert handoff.verify(b.output, mods, cfg['machine'], cmdline) == []

Modules are the image builder's descriptions (images.Module) or this
module's `Module`, whose `cmdline` is the command line as it reaches the
boot information (the name, then a blank and the arguments).

Offsets and constants of the KIP, the options page and the boot
information, and the kernel option table, are the loader's (records.py);
the boards are in shared.py.
"""

import dataclasses
import io
import os
import re

from elftools.elf.elffile import ELFFile
from elftools.elf.enums import ENUM_P_TYPE_ARM

import emulator
from records import KIP, KOPTS, MBI, MBI_MOD, constant, kernel_option_table, \
    mem_desc_fields
from shared import (CONSOLE_BAUD, DEFAULT_MODADDR, HARD_HDCR_TRAPS, HARD_HYP,
                    HCPTR_FPU_TRAPS, HCR_RW, HDCR_HPMN, LINK_ADDRESS,
                    MACHINES, MODE_HYP, MODE_SVC,
                    MPIDR_CPU_NUMBER, PAGE, RAM_ADDRESS_LIMIT, SCTLR_C,
                    SCTLR_CP15BEN, page_up)

BEGIN = 'KERNEL-REPORT-BEGIN'
END = 'KERNEL-REPORT-END'

KIP_ARCH_PATTERN = 0xA5A5A500      # the kernel image's CPU-identification words
PT_LOAD, PT_DYNAMIC, PT_KIP, PT_KOPTS = 1, 2, 0x10, 0x11
# The KIP's version strings begin at offset_version_strings times this
# (kip_init.cc).
VERSION_STRINGS_UNIT = 16

# Module kinds and the Mod_info flags that carry them; the same values reach
# the kernel as the flags of the boot information's records.
MOD_TYPE_FLAGS = {'other': 'Mod_info_flag_mod_unspec',
                  'kernel': 'Mod_info_flag_mod_kernel',
                  'sigma0': 'Mod_info_flag_mod_sigma0',
                  'roottask': 'Mod_info_flag_mod_roottask'}
BASE_KINDS = ('kernel', 'sigma0', 'roottask')


def mod_type(kind):
    """The type number of a module kind ('kernel', ..., 'other')."""
    return constant(MOD_TYPE_FLAGS[kind])


def md_type(name):
    """A KIP memory descriptor type by its name in Mem_desc, e.g.
    'Conventional'."""
    return constant('Qz::Kip::Mem_desc::' + name)


def kopts_constant(name):
    """A constant of the options page by its name in Qz_kernel_options,
    e.g. 'F_wait' or 'Uart_type_mmio'."""
    return constant('Qz_kernel_options::' + name)


def uart_flags():
    """Baud, base and irq: set by every Pi platform."""
    return kopts_constant('F_uart_baud') | kopts_constant('F_uart_base') \
        | kopts_constant('F_uart_irq')


def boolean_opts():
    """(text, flag) of the kernel's boolean options, in the loader's order."""
    return [(o['option'], o['flag'])
            for o in kernel_option_table()['boolean']]


def unsigned_opts():
    """(text, flag, options page field) of the number options."""
    return [(o['option'], o['flag'], KOPTS.field_at(o['offset']).name)
            for o in kernel_option_table()['unsigned']]


def kdg_cmd_room():
    """The characters "-kdg_cmd" can store: the field without its NUL."""
    return KOPTS.field_at(kernel_option_table()['kdg_cmd']['offset']).size - 1


def arch_names():
    """The CPU-identification words of the KIP in their order: the fields
    of its platform_info.arch, arrays by index (ID_PFR0, ID_PFR1, ...)."""
    names = []
    for f in KIP.fields():
        if f.name.startswith('platform_info.arch.'):
            name = f.name.split('.')[-1]
            names += ([name] if f.kind == 'uint' else
                      [f'{name}{i}' for i in range(f.count)])
    return names


class ReportError(Exception):
    pass


@dataclasses.dataclass
class Module:
    kind: str                      # 'kernel', 'sigma0', 'roottask' or 'other'
    path: str
    name: str = None               # default: the file's base name
    cmdline: str = None            # as in the boot information; default: name

    def __post_init__(self):
        if self.kind not in MOD_TYPE_FLAGS:
            raise ValueError('unknown module kind %r' % self.kind)
        if self.name is None:
            self.name = os.path.basename(self.path)
        if self.cmdline is None:
            self.cmdline = self.name

    @classmethod
    def of(cls, m):
        """A Module from this module's or the image builder's description
        (images.Module: type, path, name, args)."""
        if isinstance(m, cls):
            return m
        name = m.name if m.name is not None else os.path.basename(str(m.path))
        cmdline = name + ' ' + m.args if m.args else name   # as the builder does
        return cls(m.type, str(m.path), name, cmdline)

    def data(self):
        with open(self.path, 'rb') as f:
            return f.read()


# ---------------------------------------------------------------- report text

def parse_report(text):
    """The report's KEY=VALUE lines as an ordered dict of strings."""
    text = text.replace('\r', '')
    lines = text.split('\n')
    try:
        first = lines.index(BEGIN)
        last = lines.index(END, first)
    except ValueError:
        raise ReportError('no complete kernel report in the console output')
    report = {}
    for line in lines[first + 1:last]:
        key, sep, value = line.partition('=')
        if not sep or not key:
            raise ReportError('malformed report line %r' % line)
        if key in report:
            raise ReportError('report key %s twice' % key)
        report[key] = value
    return report


def fnv1a32(data):
    h = 0x811C9DC5
    for b in data:
        h = ((h ^ b) * 0x01000193) & 0xFFFFFFFF
    return h


# ------------------------------------------------------- command-line rules

def check_arg(cmdline, arg):
    """Index of the first occurrence of arg that starts a word, or None."""
    pos = cmdline.find(arg)
    while pos >= 0:
        if pos == 0 or cmdline[pos - 1] in ' \t\n\v\f\r':
            return pos
        pos = cmdline.find(arg, pos + 1)
    return None


def _c_number(text):
    """(negative, magnitude) of a C number in base 0, as strtol reads it."""
    s = text.lstrip(' \t\n\v\f\r')
    neg = s[:1] == '-'
    if s[:1] in '+-' and s[:1]:
        s = s[1:]
    if s[:2] in ('0x', '0X') and s[2:3] and s[2:3] in '0123456789abcdefABCDEF':
        m = re.match(r'[0-9a-fA-F]+', s[2:])
        return neg, int(m.group(0), 16)
    if s[:1] == '0':
        m = re.match(r'[0-7]+', s)
        return neg, int(m.group(0), 8)
    m = re.match(r'[0-9]+', s)
    return neg, int(m.group(0)) if m else 0


def c_strtol(text):
    """strtol(text, 0, 0) of the 32-bit target, as an unsigned 32-bit value."""
    neg, v = _c_number(text)
    v = -v if neg else v
    v = max(-0x80000000, min(0x7FFFFFFF, v))
    return v & 0xFFFFFFFF


def c_strtoul(text):
    """strtoul(text, 0, 0) of the 32-bit target."""
    neg, v = _c_number(text)
    if v > 0xFFFFFFFF:
        return 0xFFFFFFFF
    return (-v if neg else v) & 0xFFFFFFFF


def kernel_options(cmdline):
    """The options page fields the loader derives from the kernel's command
    line: flags (without the platform's), kmemsize, tbuf_entries, out_buf,
    kdg_cmd (None where the page keeps the image's value)."""
    opts = dict(flags=0, kdg_cmd=None)
    for text, flag in boolean_opts():
        if text in cmdline:
            opts['flags'] |= flag
    for text, flag, field in unsigned_opts():
        opts[field] = None
        pos = cmdline.find(text)
        if pos >= 0:
            after = pos + len(text)
            if cmdline[after:after + 1] in (' ', '='):
                opts['flags'] |= flag
                opts[field] = c_strtol(cmdline[after + 1:])
    kdg_cmd = kernel_option_table()['kdg_cmd']
    pos = cmdline.find(kdg_cmd['option'])
    if pos >= 0:
        after = pos + len(kdg_cmd['option'])
        if cmdline[after:after + 1] in (' ', '='):
            opts['flags'] |= kdg_cmd['flag']
            opts['kdg_cmd'] = cmdline[after + 1:].split(' ', 1)[0][:kdg_cmd_room()]
    return opts


def presetmem(loader_cmdline):
    """The fill byte of "-presetmem=", or None without the option."""
    pos = check_arg(loader_cmdline, '-presetmem=')
    if pos is None:
        return None
    return c_strtoul(loader_cmdline[pos + len('-presetmem='):]) & 0xFF


def patch_utest(features, kernel_cmdline):
    """The feature strings after the loader copied "-utest_opts=" into the
    placeholders."""
    pos = check_arg(kernel_cmdline, '-utest_opts=')
    if pos is None:
        return list(features)
    value = re.match(r'[^ \t\n\v\f\r]*', kernel_cmdline[pos + 12:]).group(0)
    out = []
    for f in features:
        if f.startswith('utest_opts='):
            room = f[11:]
            n = min(len(room), len(value))
            f = 'utest_opts=' + value[:n] + room[n:]
        out.append(f)
    return out


# ------------------------------------------------------------- ELF facts

@dataclasses.dataclass
class Segment:
    addr: int
    file_size: int
    size: int
    fnv: int


def elf_info(path):
    """(entry, loadable segments, has PT_DYNAMIC, program headers, file bytes)."""
    with open(path, 'rb') as f:
        data = f.read()
    elf = ELFFile(io.BytesIO(data))
    phdrs = [dict(type=_p_type(s['p_type']), paddr=s['p_paddr'], offset=s['p_offset'],
                  filesz=s['p_filesz'], memsz=s['p_memsz'])
             for s in elf.iter_segments()]
    segs = []
    for p in phdrs:
        if p['type'] == PT_LOAD and p['memsz']:
            body = data[p['offset']:p['offset'] + p['filesz']]
            body += bytes(p['memsz'] - p['filesz'])
            segs.append(Segment(p['paddr'], p['filesz'], p['memsz'], fnv1a32(body)))
    dynamic = any(p['type'] == PT_DYNAMIC for p in phdrs)
    return elf['e_entry'], segs, dynamic, phdrs, data


def _p_type(t):
    # pyelftools names the types it knows and passes the others as numbers.
    return t if isinstance(t, int) else ENUM_P_TYPE_ARM.get(t, -1)


def _phdr_type(phdrs, t):
    return next((p for p in phdrs if p['type'] == t), None)


def _bytes_at(phdrs, data, addr, size):
    for p in phdrs:
        if p['type'] == PT_LOAD and p['paddr'] <= addr and addr + size <= p['paddr'] + p['filesz']:
            off = p['offset'] + addr - p['paddr']
            return data[off:off + size]
    return None


@dataclasses.dataclass
class Kernel_image:
    kip_addr: int
    kip: bytes
    kopts_addr: int
    kopts: bytes
    segments: list                 # loadable segments other than the KIP's
    features: list
    version_text: str

    @classmethod
    def read(cls, path):
        _, segs, _, phdrs, data = elf_info(path)
        kip_addr = None
        h = _phdr_type(phdrs, PT_KIP)
        if h:
            kip_addr = h['paddr']
        else:                          # the loader's page scan
            magic = KIP.field('magic').encode(constant('Qz_KIP_MAGIC'))
            for p in phdrs:
                if p['type'] == PT_LOAD and kip_addr is None:
                    for a in range(page_up(p['paddr']), p['paddr'] + p['filesz'], PAGE):
                        if _bytes_at(phdrs, data, a, len(magic)) == magic:
                            kip_addr = a
                            break
        if kip_addr is None:
            raise ValueError('%s: no KIP' % path)
        kip = _bytes_at(phdrs, data, kip_addr, PAGE)
        h = _phdr_type(phdrs, PT_KOPTS)
        # Without its header the options page is the page behind the KIP.
        kopts_addr = h['paddr'] if h else page_up(kip_addr + KIP.size)
        kopts = _bytes_at(phdrs, data, kopts_addr, KOPTS.size)
        strings_at = VERSION_STRINGS_UNIT * KIP.get(kip, 'offset_version_strings')
        strings = kip[strings_at:].split(b'\0')
        features = []
        for s in strings[1:]:
            if not s:
                break
            features.append(s.decode())
        pages = (kip_addr, kopts_addr)
        own = [s for s in segs if not any(s.addr <= a < s.addr + s.size for a in pages)]
        return cls(kip_addr, kip, kopts_addr, kopts, own, features, strings[0].decode())

    def kip_field(self, name):
        """A field of the KIP as the image carries it."""
        return KIP.get(self.kip, name)

    def kopts_field(self, name):
        """A field of the options page as the image carries it."""
        return KOPTS.get(self.kopts, name)

    def descriptor_area(self):
        """(offset in the KIP, slots) of the memory descriptors: the high
        and the low half of mem_info, as kip_init.cc reads it."""
        info = self.kip_field('mem_info')
        return info >> 16, info & 0xFFFF

    def has_feature(self, name):
        return name in self.features


# ------------------------------------------------------------ expectations

def record_order(modules):
    """Modules in the order of the boot information's records."""
    return ([m for m in modules if m.kind in BASE_KINDS]
            + [m for m in modules if m.kind not in BASE_KINDS])


def _loaded(modules):
    """The first module of each base kind: the ones the loader loads."""
    found = {}
    for m in modules:
        if m.kind in BASE_KINDS and m.kind not in found:
            found[m.kind] = m
    return found


# The CPSR's mask bits at kernel entry: asynchronous aborts, IRQ and FIQ
# masked, however the loader was entered and whether it left HYP mode.
ENTRY_CPSR_AIF = 0x1C0


def expected_report(modules, machine, loader_cmdline='', console=None):
    """Report values that do not depend on placement; ints for numbers.
    `console` is the UART the loader describes (shared.Console), by
    default the board's with the pins as its firmware routes them."""
    modules = [Module.of(m) for m in modules]
    mach = MACHINES[machine]
    console = console or emulator.console_for(machine, mach.firmware_pins)
    loaded = _loaded(modules)
    kern = Kernel_image.read(loaded['kernel'].path)
    records = record_order(modules)
    kcmd = records[0].cmdline or ''
    fill = presetmem(loader_cmdline)
    e = {}

    e['entry.mode'] = MODE_HYP if kern.has_feature('arm:hyp') else MODE_SVC
    e['entry.cpsr_aif'] = ENTRY_CPSR_AIF
    # The FPU as the loader's entry code leaves it: open and enabled.
    e['entry.cpacr_cp10_cp11'] = 0xF
    e['entry.fpexc_en'] = 1
    e['console'] = console.kind

    e['kip.addr'] = kern.kip_addr
    e['kip.magic'] = constant('Qz_KIP_MAGIC')
    e['kip.version'] = kern.kip_field('version')
    e['kip.sigma0_esp'] = kern.kip_field('sigma0_esp')
    e['kip.root_esp'] = kern.kip_field('root_esp')
    for kind, key in (('sigma0', 'kip.sigma0_eip'), ('roottask', 'kip.root_eip')):
        if kind not in loaded:
            e[key] = 0
        else:
            entry, _, dynamic, _, _ = elf_info(loaded[kind].path)
            if not dynamic:
                e[key] = entry
    e['kip.platform.name'] = 'rpi'
    e['kip.platform.name_padded'] = 1
    e['kip.version_text'] = kern.version_text
    feats = patch_utest(kern.features, kcmd)
    for i, f in enumerate(feats):
        e['kip.feature.%d' % i] = f
    e['kip.feature.count'] = len(feats)
    e['kip.mem_info'] = kern.kip_field('mem_info')
    e['kip.md.guard'] = 'intact'
    e['kip.foreign_writes'] = 'none'

    opts = kernel_options(kcmd)
    flags = opts['flags'] | uart_flags()
    if check_arg(loader_cmdline, '-noserial') is not None:
        flags |= kopts_constant('F_noserial')
    e['kopts.addr'] = kern.kopts_addr
    e['kopts.magic'] = kopts_constant('Magic')
    e['kopts.version'] = kopts_constant('Version_current')
    e['kopts.flags'] = kern.kopts_field('flags') | flags
    for _, _, field in unsigned_opts():
        e['kopts.' + field] = (opts[field] if opts[field] is not None
                               else kern.kopts_field(field))
    e['kopts.kdg_cmd'] = (opts['kdg_cmd'] if opts['kdg_cmd'] is not None
                          else kern.kopts_field('kdg_cmd').split(b'\0')[0].decode())
    e['kopts.uart.variant'] = 0
    e['kopts.uart.base_baud'] = console.base_baud
    e['kopts.uart.baud'] = CONSOLE_BAUD
    e['kopts.uart.irqno'] = console.irq
    e['kopts.uart.reg_shift'] = console.reg_shift
    e['kopts.uart.access_type'] = kopts_constant('Uart_type_mmio')
    e['kopts.uart.base_address'] = console.base
    e['kopts.core_spin_addr'] = kern.kopts_field('core_spin_addr')
    e['kopts.foreign_writes'] = 'none'

    for key in ('mbi.flags', 'mbi.cmdline', 'mbi._pad', 'mbi.vbe_ctrl_info', 'mbi.vbe_mode_info'):
        e[key] = 0
    e['mbi.mods_count'] = len(records)
    loaded_ids = {id(m) for m in loaded.values()}
    for i, m in enumerate(records):
        p = 'mbi.mod.%d.' % i
        data = m.data()
        e[p + 'flags'] = mod_type(m.kind)
        e[p + 'cmdline'] = m.cmdline[:256] if m.cmdline is not None else '(none)'
        if m.cmdline is not None:
            e[p + 'cmdline_padded'] = 1
        if fill is not None and id(m) in loaded_ids:
            # The loader frees an ELF file's memory once it is loaded, and
            # presetting then fills it.
            data = bytes([fill]) * len(data)
        e[p + 'fnv'] = fnv1a32(data)

    _expect_segments(e, 'kernel', kern.segments, relocated=False)
    for kind in ('sigma0', 'roottask'):
        if kind not in loaded:
            e['seg.' + kind] = 'absent'
            continue
        _, segs, dynamic, _, _ = elf_info(loaded[kind].path)
        _expect_segments(e, kind, segs, relocated=dynamic)
    return e


def _expect_segments(e, who, segs, relocated):
    e['seg.%s.count' % who] = len(segs)
    for i, s in enumerate(sorted(segs, key=lambda s: s.addr)):
        p = 'seg.%s.%d.' % (who, i)
        if not relocated:
            e[p + 'addr'] = s.addr
        e[p + 'file_size'] = s.file_size
        e[p + 'size'] = s.size
        e[p + 'fnv'] = s.fnv
        e[p + 'tail'] = 'zero'


def _value(report_value, expected):
    if isinstance(expected, int):
        try:
            return int(report_value, 16)
        except ValueError:
            return report_value
    return report_value


def compare(report, expected):
    """Messages for every expected field the report lacks or gets wrong."""
    problems = []
    for key, want in expected.items():
        if key not in report:
            problems.append('%s: missing (expected %s)' % (key, _show(want)))
            continue
        got = _value(report[key], want)
        if got != want:
            problems.append('%s: expected %s, got %s' % (key, _show(want), _show(got)))
    return problems


def _show(v):
    return '0x%x' % v if isinstance(v, int) else repr(v)


# ----------------------------------------------------- placement checks

def descriptors(report):
    """The reported memory descriptors as (start, end, type, sub_type)."""
    out = []
    for i in range(int(report.get('kip.md.count', '0'), 16)):
        lo, hi = (int(w, 16) for w in report['kip.md.%d' % i].split())
        out.append(mem_desc_fields(lo, hi))
    return out


def _covered(descs, start, end, types):
    """[start, end) lies inside one descriptor of one of the types."""
    return any(t in types and s <= start and end - 1 <= e for s, e, t, _ in descs)


def _touches(descs, start, end, exclude):
    return [d for d in descs if d[2] not in exclude and d[0] <= end - 1 and start <= d[1]]


def _hex(report, key):
    v = report.get(key)
    try:
        return int(v, 16)
    except (TypeError, ValueError):
        return None


def check_placement(report, modules, machine, loader_cmdline=''):
    """Consistency of the values that depend on where the loader put things."""
    modules = [Module.of(m) for m in modules]
    problems = []
    bad = problems.append
    descs = descriptors(report)
    mach = MACHINES[machine]
    loaded = _loaded(modules)
    records = record_order(modules)
    conventional, reserved, dedicated, bootloader, arch = (md_type(t) for t in (
        'Conventional', 'Reserved', 'Dedicated', 'Bootloader', 'Arch'))

    firmware_map = check_arg(loader_cmdline, '-mem=') is None
    if firmware_map:
        ram = [d for d in descs if d[2] == conventional]
        want = [(begin, end - 1) for begin, end in mach.ram]
        if [(s, e) for s, e, _, _ in ram] != want:
            bad('kip.md: RAM descriptors %s, expected %s' % (
                [(hex(s), hex(e)) for s, e, _, _ in ram],
                [(hex(s), hex(e)) for s, e in want]))
    kinds = [d[2] for d in descs]
    n_ram = kinds.count(conventional)
    if kinds[:n_ram] != [conventional] * n_ram:
        bad('kip.md: RAM descriptors do not all come first')
    # The platform reserves the first page along with the firmware's map.
    if firmware_map and (0, PAGE - 1, arch, 0) not in descs:
        bad('kip.md: no Arch descriptor for the first page')

    sp = _hex(report, 'entry.sp')
    if sp is None or sp % 8 or not _covered(descs, sp - 8, sp, {conventional}) \
            or sp <= LINK_ADDRESS:
        bad('entry.sp: %s is no 8-byte aligned address in the loader\'s RAM' % report.get('entry.sp'))

    for i, name in enumerate(arch_names()):
        cpu, kip = report.get('cpu.' + name), _hex(report, 'kip.arch.' + name)
        want = (KIP_ARCH_PATTERN + i if cpu == 'unread'
                else _hex(report, 'cpu.' + name))
        if kip != want:
            bad('kip.arch.%s: %s, the CPU says %s' % (name, report.get('kip.arch.' + name), cpu))

    mbi = _hex(report, 'mbi.addr')
    count = _hex(report, 'mbi.mods_count') or 0
    final = constant('Region::Root_loaded')
    if mbi != _hex(report, 'kip.user_ptr'):
        bad('mbi.addr: differs from kip.user_ptr')
    if mbi is None or mbi % PAGE:
        bad('mbi.addr: %s is not 4 KiB aligned' % report.get('mbi.addr'))
    elif not any(t == bootloader and sub == final and s <= mbi <= e for s, e, t, sub in descs):
        bad('mbi.addr: not covered by a Bootloader descriptor')
    if mbi is not None and _hex(report, 'mbi.mods_addr') != mbi + MBI.size:
        bad('mbi.mods_addr: expected %#x' % (mbi + MBI.size))

    modaddr = module_address(loader_cmdline)
    strings = mbi + MBI.size + MBI_MOD.size * count if mbi is not None else 0
    last_cmdline = strings - 1
    for i, m in enumerate(records):
        p = 'mbi.mod.%d.' % i
        start, end = _hex(report, p + 'start'), _hex(report, p + 'end')
        if start is None or end is None:
            bad(p + 'start: missing')
            continue
        if start % PAGE:
            bad(p + 'start: %#x is not 4 KiB aligned' % start)
        if start < modaddr:
            bad(p + 'start: %#x lies below the module address %#x' % (start, modaddr))
        if end - start != os.path.getsize(m.path):
            bad(p + 'end: size %#x, the file has %#x' % (end - start, os.path.getsize(m.path)))
        if not _covered(descs, start, end, {conventional}):
            bad(p + 'start: module outside RAM')
        if id(m) in {id(x) for x in loaded.values()}:
            if _touches(descs, start, end, {conventional}):
                bad(p + 'start: loaded ELF file still reserved')
        elif not _covered(descs, start, end, {bootloader}):
            bad(p + 'start: module not covered by a Bootloader descriptor')
        cl = _hex(report, p + 'cmdline_addr')
        if m.cmdline is not None:
            if cl is None or cl <= last_cmdline or cl & 3:
                bad(p + 'cmdline_addr: %s out of order in the string area'
                    % report.get(p + 'cmdline_addr'))
            else:
                last_cmdline = cl

    problems += _check_task_segments(report, descs, 'kernel', None, {reserved})
    for kind, eip_key, types in (('sigma0', 'kip.sigma0_eip', {dedicated}),
                                 ('roottask', 'kip.root_eip', {bootloader})):
        if kind in loaded:
            problems += _check_task_segments(report, descs, kind, loaded[kind], types, eip_key)

    fill = presetmem(loader_cmdline)
    if fill is not None:
        for i in range(_hex(report, 'free.count') or 0):
            addr, byte = (int(w, 16) for w in report['free.%d' % i].split())
            # The loader's own image (a Boot region) reaches the KIP as no
            # descriptor, so the kernel may sample it; it is not free.
            if LINK_ADDRESS <= addr < DEFAULT_MODADDR:
                continue
            if byte != fill and addr <= RAM_ADDRESS_LIMIT:
                bad('free.%d: byte %02x at %#x, preset to %02x' % (i, byte, addr, fill))
    return problems


def module_address(loader_cmdline):
    """The "-modaddr" value (after a blank or a "="), raised to a page."""
    pos = check_arg(loader_cmdline, '-modaddr')
    v = (DEFAULT_MODADDR if pos is None
         else c_strtoul(loader_cmdline[pos + len('-modaddr') + 1:]))
    return page_up(v)


def _check_task_segments(report, descs, who, module, types, eip_key=None):
    problems = []
    n = _hex(report, 'seg.%s.count' % who) or 0
    addrs = [_hex(report, 'seg.%s.%d.addr' % (who, i)) for i in range(n)]
    for i, a in enumerate(addrs):
        size = _hex(report, 'seg.%s.%d.size' % (who, i)) or 0
        if a is None or not _covered(descs, a, a + size, types):
            problems.append('seg.%s.%d.addr: %s not covered by a descriptor of type %s'
                            % (who, i, report.get('seg.%s.%d.addr' % (who, i)), sorted(types)))
    if module is None or None in addrs:
        return problems
    entry, segs, dynamic, _, _ = elf_info(module.path)
    links = sorted(s.addr for s in segs)
    offsets = {a - l for a, l in zip(addrs, links)} if len(links) == len(addrs) else set()
    if len(offsets) != 1:
        problems.append('seg.%s: segments moved apart (%s)' % (who, [hex(a) for a in addrs]))
        return problems
    offset = offsets.pop() & 0xFFFFFFFF
    if offset and not dynamic:
        problems.append('seg.%s: image moved by %#x without a dynamic segment' % (who, offset))
    if dynamic and any(LINK_ADDRESS <= a < DEFAULT_MODADDR for a in addrs):
        problems.append('seg.%s: relocatable image left on the loader' % who)
    if _hex(report, eip_key) != (entry + offset) & 0xFFFFFFFF:
        problems.append('%s: %s, expected the entry %#x moved by %#x'
                        % (eip_key, report.get(eip_key), entry, offset))
    return problems


@dataclasses.dataclass(frozen=True)
class Entry:
    """How the loader was entered, as far as the kernel's entry state
    depends on it: in HYP mode (as shared.HARD_HYP), away from its link
    address (it moves itself, with the caches off), with HSCTLR.C set."""
    hyp: bool = False
    moved: bool = False
    hsctlr_c: bool = False

    @classmethod
    def of(cls, boot):
        return cls(boot.enters_hyp, boot.moves, boot.hsctlr_c)


def check_entry(report, machine, entry):
    """The CPU state the kernel finds, against the state the loader was
    entered in. Every kernel reads the board's own MIDR and, on the cores
    that have MPIDR (all but the ARM1176), CPU number 0: a kernel in SVC
    reads what HYP mode set for it. A HYP kernel gets HYP mode as the
    entry left it, but for the FPU (CP10, CP11 and Advanced SIMD
    untrapped) and the caches; a kernel the loader left HYP mode for finds
    the virtual timer stopped (HYP's traps opened shows in its counter and
    CP15 reads: they would have trapped). The caches: as found, or off
    after a move."""
    problems = []
    bad = problems.append
    board = MACHINES[machine]
    if _hex(report, 'cpu.MIDR') != board.midr:
        bad('cpu.MIDR: %s, expected %#x' % (report.get('cpu.MIDR'), board.midr))
    mpidr = _hex(report, 'cpu.MPIDR')
    if board.has_hyp and (mpidr is None or mpidr & MPIDR_CPU_NUMBER):
        bad('cpu.MPIDR: %s, not CPU 0' % report.get('cpu.MPIDR'))
    hyp_kernel = _hex(report, 'entry.mode') == MODE_HYP
    found_ci = SCTLR_C if entry.hsctlr_c and hyp_kernel else 0
    want_ci = 0 if entry.moved else found_ci
    if _hex(report, 'entry.ctlr_ci') != want_ci:
        bad('entry.ctlr_ci: %s, expected %04x' % (report.get('entry.ctlr_ci'), want_ci))
    if report.get('entry.cntpct', 'none') != 'none':
        # With CNTVOFF = 0 the virtual count, read between two physical
        # ones, lies between them, however long the host held the core.
        before, virtual, after = (_hex(report, 'entry.' + k) for k in
                                  ('cntpct', 'cntvct', 'cntpct_after'))
        if virtual is None or after is None or not before <= virtual <= after:
            bad('entry.cntvct: %s, not between entry.cntpct %s and '
                'entry.cntpct_after %s' % (report.get('entry.cntvct'),
                                           report.get('entry.cntpct'),
                                           report.get('entry.cntpct_after')))
    if not entry.hyp:
        return problems
    cntv_ctl = _hex(report, 'entry.cntv_ctl')
    if hyp_kernel:
        want = dict(HARD_HYP, hcptr=HARD_HYP['hcptr'] & ~HCPTR_FPU_TRAPS)
        for name, value in want.items():
            key = 'entry.cntv_ctl' if name == 'cntv_ctl' else 'entry.hyp.' + name
            got = _hex(report, key)
            if name == 'hcr' and got is not None:
                got &= ~HCR_RW
            if got != value:
                bad('%s: %s, expected %#x as the firmware left it' % (key, report.get(key), value))
        hdcr = _hex(report, 'entry.hyp.hdcr')
        if hdcr is None or hdcr & ~HDCR_HPMN != HARD_HDCR_TRAPS:
            bad('entry.hyp.hdcr: %s, expected the traps %#x as the firmware '
                'left them' % (report.get('entry.hyp.hdcr'), HARD_HDCR_TRAPS))
    else:
        if cntv_ctl is None or cntv_ctl & 1:
            bad('entry.cntv_ctl: %s, the virtual timer still runs'
                % report.get('entry.cntv_ctl'))
        # What a reset into PL1 leaves: the MMU off, CP15BEN set, ITD, SED,
        # WXN, UWXN, EE and TE clear, whatever the entry left there.
        if _hex(report, 'entry.sctlr_pl1') != SCTLR_CP15BEN:
            bad('entry.sctlr_pl1: %s, expected %#x (CP15BEN alone)'
                % (report.get('entry.sctlr_pl1'), SCTLR_CP15BEN))
    return problems


def verify(console_text, modules, machine, loader_cmdline='', console=None,
           entry=Entry()):
    """All problems of the kernel report in console_text; [] when sound.
    `console` as for expected_report, `entry` how the loader was entered."""
    report = parse_report(console_text)
    return (compare(report, expected_report(modules, machine, loader_cmdline,
                                            console))
            + check_placement(report, modules, machine, loader_cmdline)
            + check_entry(report, machine, entry))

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
"""

import dataclasses
import io
import os
import re
import struct

from elftools.elf.elffile import ELFFile
from elftools.elf.enums import ENUM_P_TYPE_ARM

BEGIN = 'KERNEL-REPORT-BEGIN'
END = 'KERNEL-REPORT-END'

KIP_MAGIC = 0x4BE67A51
KOPTS_MAGIC = 0x517A4B43
KIP_ARCH_PATTERN = 0xA5A5A500      # the kernel image's CPU-identification words
PT_LOAD, PT_DYNAMIC, PT_KIP, PT_KOPTS = 1, 2, 0x10, 0x11
PRESET_END = 0xBD000000

MOD_TYPES = {'other': 0, 'kernel': 1, 'sigma0': 2, 'roottask': 3}
BASE_KINDS = ('kernel', 'sigma0', 'roottask')

# KIP memory descriptor types.
MD_CONVENTIONAL, MD_RESERVED, MD_DEDICATED = 1, 2, 3
MD_BOOTLOADER, MD_ARCH = 14, 15

ARCH_NAMES = ['MIDR', 'CTR', 'TCMTR', 'TLBTR', 'MPIDR', 'REVIDR',
              'ID_PFR0', 'ID_PFR1', 'ID_DFR0', 'ID_AFR0',
              'ID_MMFR0', 'ID_MMFR1', 'ID_MMFR2', 'ID_MMFR3',
              'ID_ISAR0', 'ID_ISAR1', 'ID_ISAR2', 'ID_ISAR3', 'ID_ISAR4', 'ID_ISAR5']

# The kernel's boolean options and their flags, in the loader's order.
BOOLEAN_OPTS = [(' -wait', 0x1), (' -serial_esc', 0x2), (' -noserial', 0x4),
                (' -noscreen', 0x8), (' -esc', 0x10), (' -nokdg', 0x20),
                (' -nohlt', 0x80), (' -apic', 0x100), (' -loadcnt', 0x200),
                (' -watchdog', 0x400), (' -irq0', 0x2000), (' -nosfn', 0x8000),
                (' -kdg_never_stop', 0x10000)]
UNSIGNED_OPTS = [(' -kmemsize', 0x20000, 'kmemsize'),
                 (' -tbuf_entries', 0x40000, 'tbuf_entries'),
                 (' -out_buf', 0x80000, 'out_buf')]
F_NOSERIAL = 0x4
F_KDG_CMD = 0x800000
F_UART = 0x700000                  # baud, base and irq: set by every Pi platform

PL011 = 'pl011'
MINI_UART = 'mini-uart'

# What the emulated boards answer and which console the loader describes.
MACHINES = {
    'raspi0':   dict(ram=(0, 0x1C000000), console=PL011, uart_base=0x20201000,
                     irq=57, base_baud=0, reg_shift=0),
    'raspi1ap': dict(ram=(0, 0x1C000000), console=PL011, uart_base=0x20201000,
                     irq=57, base_baud=0, reg_shift=0),
    'raspi2b':  dict(ram=(0, 0x3C000000), console=PL011, uart_base=0x3F201000,
                     irq=57, base_baud=0, reg_shift=0),
    'raspi3b':  dict(ram=(0, 0x3C000000), console=MINI_UART, uart_base=0x3F215040,
                     irq=29, base_baud=31250000, reg_shift=2),
}

LOADER_BASE = 0x01000000
DEFAULT_MODADDR = 0x01100000


class ReportError(Exception):
    pass


@dataclasses.dataclass
class Module:
    kind: str                      # 'kernel', 'sigma0', 'roottask' or 'other'
    path: str
    name: str = None               # default: the file's base name
    cmdline: str = None            # as in the boot information; default: name

    def __post_init__(self):
        if self.kind not in MOD_TYPES:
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
    opts = dict(flags=0, kmemsize=None, tbuf_entries=None, out_buf=None, kdg_cmd=None)
    for text, flag in BOOLEAN_OPTS:
        if text in cmdline:
            opts['flags'] |= flag
    for text, flag, field in UNSIGNED_OPTS:
        pos = cmdline.find(text)
        if pos >= 0:
            after = pos + len(text)
            if cmdline[after:after + 1] in (' ', '='):
                opts['flags'] |= flag
                opts[field] = c_strtol(cmdline[after + 1:])
    pos = cmdline.find(' -kdg_cmd')
    if pos >= 0:
        after = pos + len(' -kdg_cmd')
        if cmdline[after:after + 1] in (' ', '='):
            opts['flags'] |= F_KDG_CMD
            opts['kdg_cmd'] = cmdline[after + 1:].split(' ', 1)[0][:127]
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
            for p in phdrs:
                if p['type'] == PT_LOAD and kip_addr is None:
                    for a in range((p['paddr'] + 0xFFF) & ~0xFFF, p['paddr'] + p['filesz'], 0x1000):
                        if _bytes_at(phdrs, data, a, 4) == struct.pack('<I', KIP_MAGIC):
                            kip_addr = a
                            break
        if kip_addr is None:
            raise ValueError('%s: no KIP' % path)
        kip = _bytes_at(phdrs, data, kip_addr, 0x1000)
        h = _phdr_type(phdrs, PT_KOPTS)
        kopts_addr = h['paddr'] if h else (kip_addr + 344 + 0xFFF) & ~0xFFF
        kopts = _bytes_at(phdrs, data, kopts_addr, 188)
        strings = kip[16 * kip[8]:].split(b'\0')
        features = []
        for s in strings[1:]:
            if not s:
                break
            features.append(s.decode())
        pages = (kip_addr, kopts_addr)
        own = [s for s in segs if not any(s.addr <= a < s.addr + s.size for a in pages)]
        return cls(kip_addr, kip, kopts_addr, kopts, own, features, strings[0].decode())

    def word(self, off):
        return struct.unpack_from('<I', self.kip, off)[0]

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


def expected_report(modules, machine, loader_cmdline=''):
    """Report values that do not depend on placement; ints for numbers."""
    modules = [Module.of(m) for m in modules]
    mach = MACHINES[machine]
    loaded = _loaded(modules)
    kern = Kernel_image.read(loaded['kernel'].path)
    records = record_order(modules)
    kcmd = records[0].cmdline or ''
    fill = presetmem(loader_cmdline)
    e = {}

    e['entry.mode'] = 0x1A if kern.has_feature('arm:hyp') else 0x13
    e['console'] = mach['console']

    e['kip.addr'] = kern.kip_addr
    e['kip.magic'] = KIP_MAGIC
    e['kip.version'] = kern.word(4)
    e['kip.sigma0_esp'] = kern.word(32)
    e['kip.root_esp'] = kern.word(64)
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
    e['kip.mem_info'] = kern.word(84)
    e['kip.md.guard'] = 'intact'
    e['kip.foreign_writes'] = 'none'

    opts = kernel_options(kcmd)
    flags = opts['flags'] | F_UART
    if check_arg(loader_cmdline, '-noserial') is not None:
        flags |= F_NOSERIAL
    kopts_word = lambda off: struct.unpack_from('<I', kern.kopts, off)[0]
    e['kopts.addr'] = kern.kopts_addr
    e['kopts.magic'] = KOPTS_MAGIC
    e['kopts.version'] = 3
    e['kopts.flags'] = kopts_word(8) | flags
    for field, off in (('kmemsize', 12), ('tbuf_entries', 180), ('out_buf', 184)):
        e['kopts.' + field] = opts[field] if opts[field] is not None else kopts_word(off)
    e['kopts.kdg_cmd'] = (opts['kdg_cmd'] if opts['kdg_cmd'] is not None
                          else kern.kopts[52:180].split(b'\0')[0].decode())
    e['kopts.uart.variant'] = 0
    e['kopts.uart.base_baud'] = mach['base_baud']
    e['kopts.uart.baud'] = 115200
    e['kopts.uart.irqno'] = mach['irq']
    e['kopts.uart.reg_shift'] = mach['reg_shift']
    e['kopts.uart.access_type'] = 2
    e['kopts.uart.base_address'] = mach['uart_base']
    e['kopts.core_spin_addr'] = struct.unpack_from('<Q', kern.kopts, 44)[0]
    e['kopts.foreign_writes'] = 'none'

    for key in ('mbi.flags', 'mbi.cmdline', 'mbi._pad', 'mbi.vbe_ctrl_info', 'mbi.vbe_mode_info'):
        e[key] = 0
    e['mbi.mods_count'] = len(records)
    loaded_ids = {id(m) for m in loaded.values()}
    for i, m in enumerate(records):
        p = 'mbi.mod.%d.' % i
        data = m.data()
        e[p + 'flags'] = MOD_TYPES[m.kind]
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
        out.append((lo & ~0x3FF, hi, lo & 0xF, (lo >> 4) & 0xF))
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

    firmware_map = check_arg(loader_cmdline, '-mem=') is None
    if firmware_map:
        ram = [d for d in descs if d[2] == MD_CONVENTIONAL]
        want = (mach['ram'][0], mach['ram'][0] + mach['ram'][1] - 1)
        if [(s, e) for s, e, _, _ in ram] != [want]:
            bad('kip.md: RAM descriptors %s, expected [%#x, %#x]' % (
                [(hex(s), hex(e)) for s, e, _, _ in ram], *want))
    kinds = [d[2] for d in descs]
    n_ram = kinds.count(MD_CONVENTIONAL)
    if kinds[:n_ram] != [MD_CONVENTIONAL] * n_ram:
        bad('kip.md: RAM descriptors do not all come first')
    # The platform reserves the first page along with the firmware's map.
    if firmware_map and (0, 0xFFF, MD_ARCH, 0) not in descs:
        bad('kip.md: no Arch descriptor for the first page')

    sp = _hex(report, 'entry.sp')
    if sp is None or sp % 8 or not _covered(descs, sp - 8, sp, {MD_CONVENTIONAL}) \
            or sp <= LOADER_BASE:
        bad('entry.sp: %s is no 8-byte aligned address in the loader\'s RAM' % report.get('entry.sp'))

    for name in ARCH_NAMES:
        cpu, kip = report.get('cpu.' + name), _hex(report, 'kip.arch.' + name)
        want = (KIP_ARCH_PATTERN + ARCH_NAMES.index(name) if cpu == 'unread'
                else _hex(report, 'cpu.' + name))
        if kip != want:
            bad('kip.arch.%s: %s, the CPU says %s' % (name, report.get('kip.arch.' + name), cpu))

    mbi = _hex(report, 'mbi.addr')
    count = _hex(report, 'mbi.mods_count') or 0
    if mbi != _hex(report, 'kip.user_ptr'):
        bad('mbi.addr: differs from kip.user_ptr')
    if mbi is None or mbi & 0xFFF:
        bad('mbi.addr: %s is not 4 KiB aligned' % report.get('mbi.addr'))
    elif not any(t == MD_BOOTLOADER and sub == 7 and s <= mbi <= e for s, e, t, sub in descs):
        bad('mbi.addr: not covered by a Bootloader descriptor')
    if mbi is not None and _hex(report, 'mbi.mods_addr') != mbi + 48:
        bad('mbi.mods_addr: expected %#x' % (mbi + 48))

    modaddr = _modaddr(loader_cmdline)
    strings = mbi + 48 + 32 * count if mbi is not None else 0
    last_cmdline = strings - 1
    for i, m in enumerate(records):
        p = 'mbi.mod.%d.' % i
        start, end = _hex(report, p + 'start'), _hex(report, p + 'end')
        if start is None or end is None:
            bad(p + 'start: missing')
            continue
        if start & 0xFFF:
            bad(p + 'start: %#x is not 4 KiB aligned' % start)
        if start < modaddr:
            bad(p + 'start: %#x lies below the module address %#x' % (start, modaddr))
        if end - start != os.path.getsize(m.path):
            bad(p + 'end: size %#x, the file has %#x' % (end - start, os.path.getsize(m.path)))
        if not _covered(descs, start, end, {MD_CONVENTIONAL}):
            bad(p + 'start: module outside RAM')
        if id(m) in {id(x) for x in loaded.values()}:
            if _touches(descs, start, end, {MD_CONVENTIONAL}):
                bad(p + 'start: loaded ELF file still reserved')
        elif not _covered(descs, start, end, {MD_BOOTLOADER}):
            bad(p + 'start: module not covered by a Bootloader descriptor')
        cl = _hex(report, p + 'cmdline_addr')
        if m.cmdline is not None:
            if cl is None or cl <= last_cmdline or cl & 3:
                bad(p + 'cmdline_addr: %s out of order in the string area'
                    % report.get(p + 'cmdline_addr'))
            else:
                last_cmdline = cl

    problems += _check_task_segments(report, descs, 'kernel', None, {MD_RESERVED})
    for kind, eip_key, types in (('sigma0', 'kip.sigma0_eip', {MD_DEDICATED}),
                                 ('roottask', 'kip.root_eip', {MD_BOOTLOADER})):
        if kind in loaded:
            problems += _check_task_segments(report, descs, kind, loaded[kind], types, eip_key)

    fill = presetmem(loader_cmdline)
    if fill is not None:
        for i in range(_hex(report, 'free.count') or 0):
            addr, byte = (int(w, 16) for w in report['free.%d' % i].split())
            # The loader's own image (a Boot region) reaches the KIP as no
            # descriptor, so the kernel may sample it; it is not free.
            if LOADER_BASE <= addr < DEFAULT_MODADDR:
                continue
            if byte != fill and addr <= PRESET_END:
                bad('free.%d: byte %02x at %#x, preset to %02x' % (i, byte, addr, fill))
    return problems


def _modaddr(loader_cmdline):
    pos = check_arg(loader_cmdline, '-modaddr')
    v = DEFAULT_MODADDR if pos is None else c_strtoul(loader_cmdline[pos + 9:])
    return (v + 0xFFF) & ~0xFFF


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
    if dynamic and any(LOADER_BASE <= a < DEFAULT_MODADDR for a in addrs):
        problems.append('seg.%s: relocatable image left on the loader' % who)
    if _hex(report, eip_key) != (entry + offset) & 0xFFFFFFFF:
        problems.append('%s: %s, expected the entry %#x moved by %#x'
                        % (eip_key, report.get(eip_key), entry, offset))
    return problems


def verify(console_text, modules, machine, loader_cmdline=''):
    """All problems of the kernel report in console_text; [] when sound."""
    report = parse_report(console_text)
    return (compare(report, expected_report(modules, machine, loader_cmdline))
            + check_placement(report, modules, machine, loader_cmdline))

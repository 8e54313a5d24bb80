"""Boot cases of the loader's exception vectors.

The test build kelvarine-faults.elf raises the CPU exception that its
command line names ("-fault=KIND", right after the banner; "-fault=KIND@late"
once the kernel's mode is set; "-fault=KIND@probe", "@bss" and "@ctor"
before there is a platform or a console, where the early report's one line
goes to the UART the firmware left on the pins): an undefined instruction, an unaligned word
load (with alignment checking on), a breakpoint (a prefetch abort) or a
supervisor call; "nested" makes the console itself fault once the report
writes to it. Each report names the exception, the instruction concerned,
the interrupted mode and the mode the exception was taken to, the fault
status and address, the registers; then the prompt and the reset. In HYP
(raspi2b entered as the firmware does, the Cortex-A53 of raspi3b and the
Cortex-A72 of raspi4b entered through the AArch64 stub) the vectors are
HVBAR's and the status comes from HSR. raspi0 and raspi1ap run the ARMv6
ARM1176.

The loader's vectors replace the shim's while it runs, so these boots end
in the loader's own report, never in the shim's. Before the kernel is
entered the vector bases the loader found (the shim's) are back: a kernel
that faults at its first instruction is reported by the shim.
"""

import pathlib
import re

import pytest

from elf_variants import UNDEFINED_INSTRUCTION, Elf_bytes
from images import (FAULTS_ELF, loader_symbols, make_image,
                    needs_faults_loader, needs_loader, needs_mkimage,
                    needs_payloads, payload, payload_modules,
                    placeholder_kernel)
from shared import BANNER, BUILD_LINE, LINK_ADDRESS, PROMPT

pytestmark = [needs_mkimage]

SWITCH_BACK = ('  Non-HYP kernel detected but running in HYP mode, '
               'switching back.')

REPORT = re.compile(r'^CPU exception: (?P<kind>.+) at 0x(?P<at>[0-9a-f]{8})$')
MODE = re.compile(r'^  Mode (?P<mode>\w+) \(CPSR 0x[0-9a-f]{8}\), taken to '
                  r'(?P<taken>\w+), return address 0x[0-9a-f]{8}$')
PL1_STATUS = re.compile(r'^  (?P<sr>[DI]FSR) 0x(?P<fsr>[0-9a-f]{8}) '
                        r'[DI]FAR 0x(?P<far>[0-9a-f]{8})$')
HYP_STATUS = re.compile(r'^  HSR 0x(?P<hsr>[0-9a-f]{8}) HDFAR '
                        r'0x(?P<hdfar>[0-9a-f]{8}) HIFAR 0x[0-9a-f]{8}$')
REG = r'r\d+ +0x[0-9a-f]{8}'
REGISTERS = [re.compile(rf'^  {REG} {REG} {REG} {REG}$')] * 3 + [
    re.compile(rf'^  {REG} sp  0x(?P<sp>[0-9a-f]{{8}}) '
               r'lr  0x[0-9a-f]{8}$')]

SHORT_FS_ALIGNMENT = 0x01     # DFSR: alignment fault
SHORT_FS_DEBUG = 0x02         # IFSR: debug event (a breakpoint)
HSR_EC_SHIFT = 26
LONG_FSC_ALIGNMENT = 0x21     # HSR's fault status code: alignment fault


def is_word_load(word):
    """ARM LDR (immediate or register), any condition."""
    return word & 0x0C500000 == 0x04100000


# kind: (report text, PL1 mode it is taken to, PL1 status register, HSR
# exception class, the instruction concerned: its encoding or a test)
KINDS = {
    'undef': ('undefined instruction', 'UND', None, 0x00,
              UNDEFINED_INSTRUCTION),
    'unaligned': ('data abort', 'ABT', 'DFSR', 0x25, is_word_load),
    'bkpt': ('prefetch abort', 'ABT', 'IFSR', 0x21, 0xE1200070),
    'svc': ('supervisor call', 'SVC', None, 0x11, 0xEF000000),
}

# Where the loader runs: (machine, entry, mode after the banner).
PLACES = [('raspi2b', 'emulator', 'SVC'), ('raspi2b', 'firmware', 'HYP'),
          ('raspi0', 'emulator', 'SVC'), ('raspi1ap', 'firmware', 'SVC'),
          ('raspi3b', 'firmware', 'HYP'), ('raspi4b', 'firmware', 'HYP')]


@pytest.fixture(scope='module')
def faults_image(tmp_path_factory):
    """faults_image(cmdline, modules=None) -> the faults build's image with a
    placeholder kernel (or `modules`), made once per command line."""
    made = {}

    def make(cmdline, modules=None):
        key = (cmdline, tuple(m.path for m in modules or ()))
        if key not in made:
            d = tmp_path_factory.mktemp('faults')
            made[key] = make_image(d / 'faults.img',
                                   modules or [placeholder_kernel()],
                                   cmdline=cmdline, loader=FAULTS_ELF,
                                   # "-fault=" is the test build's option
                                   options=['--unchecked'])
        return made[key]
    return make


def report_lines(b):
    """The report's lines from its head to the empty line before the
    prompt, once the prompt is there."""
    b.expect(REPORT)
    b.expect(PROMPT)
    lines = b.lines
    head = max(i for i, l in enumerate(lines) if REPORT.match(l))
    assert lines[-2:] == ['', PROMPT], b.describe('no prompt behind')
    return lines[head:-2]


def check_report(b, kind, mode):
    """The whole report of a `kind` exception interrupting `mode`, line by
    line, then the prompt and the reset on a key."""
    text, pl1_taken, pl1_status, hsr_class, insn = KINDS[kind]
    hyp = mode == 'HYP'
    lines = report_lines(b)
    status_line = HYP_STATUS if hyp else PL1_STATUS if pl1_status else None
    patterns = [REPORT, MODE] + ([status_line] if status_line else []) \
        + REGISTERS
    assert len(lines) == len(patterns), b.describe('not the report\'s lines')
    head, modes, *rest = [p.match(l) for p, l in zip(patterns, lines)]
    assert all([head, modes, *rest]), b.describe('a report line is off')
    status = rest[0] if status_line else None

    assert head['kind'] == text, b.describe(f'not a report of {text}')
    assert (modes['mode'], modes['taken']) == (
        mode, 'HYP' if hyp else pl1_taken), b.describe('wrong modes')
    if hyp:
        hsr = int(status['hsr'], 16)
        assert hsr >> HSR_EC_SHIFT == hsr_class, b.describe('wrong HSR class')
    elif pl1_status:
        assert status['sr'] == pl1_status, b.describe('wrong status line')

    at = int(head['at'], 16)
    word = b.read_word(at)
    assert insn(word) if callable(insn) else word == insn, b.describe(
        f'the reported address holds {word:#010x}, not the {kind} '
        'instruction')
    syms = loader_symbols(FAULTS_ELF)
    sp = int(rest[-1]['sp'], 16)
    assert syms['crt0_stack_low'] < sp <= syms['crt0_stack_high'], \
        b.describe(f'sp {sp:#x} is not the interrupted code\'s stack')

    if kind == 'unaligned':
        far = int(status['hdfar' if hyp else 'far'], 16)
        assert far & 3, b.describe('the fault address is aligned')
        fs = hsr & 0x3F if hyp else int(status['fsr'], 16) & 0x40F
        assert fs == (LONG_FSC_ALIGNMENT if hyp else SHORT_FS_ALIGNMENT), \
            b.describe('not an alignment fault')
    if kind == 'bkpt' and not hyp:
        assert int(status['fsr'], 16) & 0x40F == SHORT_FS_DEBUG, \
            b.describe('not a debug event')
    b.reboot_on_key()


@needs_faults_loader
@pytest.mark.parametrize('kind', KINDS)
@pytest.mark.parametrize('machine,entry,mode', PLACES,
                         ids=[f'{m}-{e}' for m, e, _ in PLACES])
def test_each_exception_is_reported(boot, faults_image, kind, machine,
                                    entry, mode):
    b = boot(faults_image(f'-fault={kind}'), machine=machine, load='link',
             entry=entry)
    b.expect_lines([BANNER, BUILD_LINE])
    check_report(b, kind, mode)


@needs_faults_loader
@pytest.mark.parametrize('machine,entry', [('raspi2b', 'firmware'),
                                           ('raspi0', 'emulator')])
def test_an_exception_inside_the_report_resets_at_once(
        boot, faults_image, machine, entry):
    b = boot(faults_image('-fault=nested'), machine=machine, load='link',
             entry=entry)
    b.expect_lines([BANNER, BUILD_LINE])
    b.expect_reset()
    assert not any(REPORT.match(l) for l in b.lines), b.describe(
        'the report went on')
    assert PROMPT not in b.lines, b.describe('a prompt after the second fault')


# (command line, machine, entry): the console switched off; before there
# is a platform, with pins that carry no UART (as the emulator leaves them).
SILENT = [('-noserial -fault=undef', 'raspi2b', 'firmware'),
          ('-noserial -fault=undef', 'raspi0', 'emulator'),
          ('-fault=undef@probe', 'raspi0', 'emulator'),
          ('-fault=undef@bss', 'raspi2b', 'emulator')]


@needs_faults_loader
@pytest.mark.parametrize('cmdline,machine,entry', SILENT,
                         ids=[f'{m}-{e}-{c}' for c, m, e in SILENT])
def test_an_exception_without_a_console_resets_at_once(
        boot, faults_image, cmdline, machine, entry):
    b = boot(faults_image(cmdline), machine=machine, load='link', entry=entry)
    b.expect_reset()
    assert b.output == '', b.describe('output without a console')


EARLY = re.compile(r'^CPU exception before the console: (?P<kind>.+) '
                   r'at 0x(?P<at>[0-9a-f]{8})$')


@needs_faults_loader
@pytest.mark.parametrize('point', ['bss', 'ctor', 'probe'])
@pytest.mark.parametrize('machine', ['raspi2b', 'raspi0', 'raspi3b'])
def test_an_exception_before_the_console_is_one_line_and_the_reset(
        boot, faults_image, point, machine):
    """Before the platform is chosen (while the zero-initialised data is
    cleared, in a static constructor, while the platform is probed): one
    line on the UART the firmware routed to the pins (the PL011; the mini
    UART on the BCM2837), then the reset without a key."""
    image = faults_image(f'-fault=undef@{point}')
    b = boot(image, machine=machine, load='link', entry='firmware')
    assert b.wait_end() == 'reset', b.describe('no reset')
    assert b.output.startswith('\n') and len(b.lines) == 2, b.describe(
        'not one line')
    line = EARLY.match(b.lines[1])
    assert line and line['kind'] == 'undefined instruction', b.describe(
        'not the early report of an undefined instruction')
    at = int(line['at'], 16) - LINK_ADDRESS
    word = int.from_bytes(pathlib.Path(image).read_bytes()[at:at + 4],
                          'little')
    assert word == UNDEFINED_INSTRUCTION, b.describe(
        f'the reported address holds {word:#010x}')


@needs_faults_loader
@needs_payloads
@pytest.mark.parametrize('kernel,mode,switch,machine', [
    # Left HYP: PL1 vectors in non-secure SVC, where MIDR reads what HYP
    # mode set for it; the report and the reset on the AArch64 boards too.
    ('kernel', 'SVC', True, 'raspi2b'),
    ('kernel', 'SVC', True, 'raspi3b'),
    ('kernel', 'SVC', True, 'raspi4b'),
    ('kernel-hyp', 'HYP', False, 'raspi2b'),   # stayed in HYP
])
def test_after_the_mode_change_for_the_kernel(boot, faults_image, kernel,
                                              mode, switch, machine):
    b = boot(faults_image('-fault=undef@late',
                          payload_modules(payload(kernel))),
             machine=machine, load='link', entry='firmware')
    if switch:
        b.expect(SWITCH_BACK)
    check_report(b, 'undef', mode)


def trapping_kernel(directory, name):
    e = Elf_bytes(payload(name))
    e.trap_at_entry()
    return e.write(pathlib.Path(directory) / f'{name}-trap.elf'), e.entry


@needs_loader
@needs_payloads
@pytest.mark.parametrize('machine,entry,kernel,shim_kind', [
    ('raspi2b', 'emulator', 'kernel', 'undefined instruction'),
    ('raspi2b', 'firmware', 'kernel', 'undefined instruction'),
    ('raspi2b', 'firmware', 'kernel-hyp', 'hyp undefined instruction'),
    ('raspi0', 'emulator', 'kernel', 'undefined instruction'),
])
def test_the_kernel_is_entered_with_the_vectors_found(
        boot, tmp_path, machine, entry, kernel, shim_kind):
    path, kernel_entry = trapping_kernel(tmp_path, kernel)
    image = make_image(tmp_path / 'kelvarine.img', payload_modules(path))
    b = boot(image, machine=machine, load='link', entry=entry)
    assert b.wait_end() == 'fault', b.describe('the kernel\'s fault did not '
                                               'reach the shim')
    shim_report = f'SHIM: {shim_kind} at 0x{kernel_entry:08x}'
    assert any(l == shim_report or l.startswith(shim_report + ' (')
               for l in b.lines), \
        b.describe('not the shim\'s report of the kernel\'s entry')
    assert not any(REPORT.match(l) for l in b.lines), b.describe(
        'the loader\'s vectors were still in place')

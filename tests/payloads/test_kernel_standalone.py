"""The verifier kernel in the emulator without the loader: a small stub
plays the loader's part (tests/payloads/selftest/stub.S stores a patch list
into the KIP and the options page), the test lays out a boot information
and the modules the way the loader would. The kernel's report must then
agree with handoff.py on every field, and it must show what was left
undone."""

import os
import shutil
import struct
import subprocess

import pytest

import payload_paths
from payload_paths import payload
import handoff

QEMU = shutil.which('qemu-system-arm')
pytestmark = [
    pytest.mark.skipif(payload_paths.payload_dir() is None, reason='payloads not built'),
    pytest.mark.skipif(QEMU is None, reason='qemu-system-arm missing'),
]

PATCH_LIST = 0x00700000
MODULES_AT = 0x01100000
MBI_AT = 0x01200000
KIP, KOPTS = 0x00200000, 0x00201000


def md(start, end, mtype, sub=0):
    return (start & ~0x3FF) | (sub << 4) | mtype, end


def boot_info(mods, addrs):
    """The boot information block the loader builds, and its descriptor."""
    n = len(mods)
    strings = MBI_AT + 48 + 32 * n
    recs, blob = b'', b''
    for m, a in zip(mods, addrs):
        text = m.cmdline.encode() + b'\0'
        text += bytes(-len(text) % 4)
        recs += struct.pack('<QQQQ', handoff.MOD_TYPES[m.kind], a,
                            a + len(m.data()), strings + len(blob))
        blob += text
    head = struct.pack('<QQQII QQ', 0, 0, MBI_AT + 48, n, 0, 0, 0)
    return head + recs + blob


def run(tmp_path, machine, mods, words):
    mach = handoff.MACHINES[machine]
    addrs = [MODULES_AT + 0x10000 * i for i in range(len(mods))]
    mbi = boot_info(mods, addrs)
    ram_end = mach['ram'][1] - 1
    descs = [md(0, ram_end, 1), md(0, 0xFFF, 15), md(0x80000, 0x80FFF, 15),
             md(KIP, 0x20AFFF, 2), md(0x400000, 0x404FFF, 3),
             md(0x600000, 0x604FFF, 14, 7), md(PATCH_LIST, PATCH_LIST + 0xFFF, 15),
             md(0x01000000, 0x0100FFFF, 15), md(MBI_AT, MBI_AT + 0xFFF, 14, 7)]
    # Modules other than the loaded ELF files stay reserved.
    for m, a in zip(mods, addrs):
        if m.kind == 'other':
            descs.append(md(a, a + 0xFFFF, 14, 7))
    patches = dict(words)
    for i, (lo, hi) in enumerate(descs):
        patches[KIP + 0x200 + 8 * i], patches[KIP + 0x204 + 8 * i] = lo, hi
    patch = struct.pack('<I', len(patches))
    patch += b''.join(struct.pack('<II', a, v) for a, v in patches.items())

    files = []
    for name, data in (('patch.bin', patch), ('mbi.bin', mbi)):
        (tmp_path / name).write_bytes(data)
    args = [QEMU, '-M', machine, '-nographic', '-monitor', 'none', '-serial', 'stdio',
            '-no-reboot', '-kernel', payload('standalone-stub'),
            '-device', 'loader,file=%s' % payload('kernel'),
            '-device', 'loader,file=%s' % payload('sigma0'),
            '-device', 'loader,file=%s' % payload('roottask'),
            '-device', 'loader,file=%s,addr=%#x,force-raw=on' % (tmp_path / 'patch.bin', PATCH_LIST),
            '-device', 'loader,file=%s,addr=%#x,force-raw=on' % (tmp_path / 'mbi.bin', MBI_AT)]
    for m, a in zip(mods, addrs):
        args += ['-device', 'loader,file=%s,addr=%#x,force-raw=on' % (m.path, a)]
    # The kernel ends the run itself through the watchdog; the timeout only
    # guards against a hang.
    out = subprocess.run(args, capture_output=True, timeout=30, start_new_session=True)
    assert out.returncode == 0, out.stderr.decode()
    return out.stdout.decode(errors='replace')


def handed_over(machine):
    """What the loader would have written into the KIP and options page."""
    mach = handoff.MACHINES[machine]
    return {
        KIP + 36: 0x400000, KIP + 68: 0x600000, KIP + 224: MBI_AT,
        KIP + 240: struct.unpack('<I', b'rpi\0')[0],
        KOPTS + 8: 0x700000 | 0x1,
        KOPTS + 24: mach['base_baud'], KOPTS + 28: 115200,
        KOPTS + 32: mach['irq'] | mach['reg_shift'] << 16 | 2 << 24,
        KOPTS + 36: mach['uart_base'], KOPTS + 40: 0,
    }


def modules():
    p = payload
    return [handoff.Module('kernel', p('kernel'), name='kernel.elf', cmdline='kernel.elf -wait'),
            handoff.Module('sigma0', p('sigma0')),
            handoff.Module('roottask', p('roottask')),
            handoff.Module('other', p('roottask-dyn'), name='blob', cmdline='blob x=1')]


@pytest.mark.parametrize('machine', ['raspi2b', 'raspi0'])
def test_report_agrees_with_the_host_side(tmp_path, machine):
    mods = modules()
    text = run(tmp_path, machine, mods, handed_over(machine))
    report = handoff.parse_report(text)

    assert handoff.compare(report, handoff.expected_report(mods, machine)) == []
    problems = handoff.check_placement(report, mods, machine)
    # The stub leaves the CPU identification to nobody: the check sees it.
    assert problems and all(p.startswith('kip.arch.') for p in problems), problems
    free = [report['free.%d' % i].split() for i in range(int(report['free.count'], 16))]
    assert free and all(b == '00' for _, b in free)


def test_report_shows_what_the_loader_left_undone(tmp_path):
    mods = modules()
    words = handed_over('raspi2b')
    del words[KIP + 36], words[KIP + 240]
    words[KOPTS + 52] = 0x1234               # inside kdg_cmd: allowed
    words[KOPTS + 44] = 0                    # core_spin_addr: must be kept
    words[KOPTS + 0x200] = 0                  # behind the record: a stray write
    words[KIP + 16] = 1001                    # a field the loader must keep
    report = handoff.parse_report(run(tmp_path, 'raspi2b', mods, words))
    problems = handoff.compare(report, handoff.expected_report(mods, 'raspi2b'))
    assert 'kip.sigma0_eip: expected 0x400000, got 0xe1e1e1e1' in problems
    assert "kip.platform.name: expected 'rpi', got ''" in problems
    assert report['kip.foreign_writes'] == '010-010'
    assert report['kopts.foreign_writes'] == '02c-02f,200-203'
    assert report['seg.sigma0'] == 'absent'

"""The verifier kernel in the emulator without the loader: a small stub
plays the loader's part (tests/payloads/selftest/stub.S stores a patch list
into the KIP and the options page), the test lays out a boot information
and the modules the way the loader would. The kernel's report must then
agree with handoff.py on every field, and it must show what was left
undone."""

import shutil
import struct
import subprocess

import pytest

import payload_paths
from payload_paths import payload
import emulator
import handoff
from records import KIP, KOPTS, MBI, MBI_MOD, MEM_DESC, constant, mem_desc
from shared import (BOARD_PER_CPU, CONSOLE_BAUD, DEFAULT_MODADDR,
                    KERNEL_KIP, KERNEL_KOPTS, LINK_ADDRESS, MACHINES, PAGE,
                    ROOTTASK_LINK, SIGMA0_LINK, STUB_PATCH_LIST)

QEMU = shutil.which('qemu-system-arm')
pytestmark = [
    pytest.mark.skipif(payload_paths.payload_dir() is None, reason='payloads not built'),
    pytest.mark.skipif(QEMU is None, reason='qemu-system-arm missing'),
]

MODULES_AT = DEFAULT_MODADDR
MBI_AT = 0x01200000
flag = handoff.kopts_constant


def md(start, end, type_name, sub=0):
    """A descriptor's two words, the type by its name in Mem_desc."""
    return mem_desc(start, end, handoff.md_type(type_name), sub)


def boot_info(mods, addrs):
    """The boot information block the loader builds."""
    n = len(mods)
    strings = MBI_AT + MBI.size + MBI_MOD.size * n
    recs, blob = b'', b''
    for m, a in zip(mods, addrs):
        text = m.cmdline.encode() + b'\0'
        text += bytes(-len(text) % 4)
        recs += MBI_MOD.pack(flags=handoff.mod_type(m.kind), mod_start=a,
                             mod_end=a + len(m.data()),
                             cmdline=strings + len(blob))
        blob += text
    head = MBI.pack(mods_addr=MBI_AT + MBI.size, mods_count=n)
    return head + recs + blob


def words(record, base, fields):
    """The 32-bit words (address: value) that store `fields` (name: value)
    into the record at `base`; the fields must fill every word they touch."""
    data = bytearray(record.size)
    filled = set()
    for name, value in fields.items():
        record.put(data, name, value)
        f = record.field(name)
        filled.update(range(f.offset, f.end))
    out = {}
    for w in sorted({o & ~3 for o in filled}):
        assert filled.issuperset(range(w, w + 4)), \
            f'{record.name}: the word at {w:#x} is only partly given'
        out[base + w] = int.from_bytes(data[w:w + 4], 'little')
    return out


def run(tmp_path, machine, mods, words):
    addrs = [MODULES_AT + 0x10000 * i for i in range(len(mods))]
    mbi = boot_info(mods, addrs)
    (_, ram_end), = MACHINES[machine].ram     # one block, from 0
    ram_end -= 1
    final = constant('Region::Root_loaded')
    descs = [md(0, ram_end, 'Conventional'), md(0, PAGE - 1, 'Arch'),
             md(0x80000, 0x80FFF, 'Arch'),
             md(KERNEL_KIP, KERNEL_KIP + 0xAFFF, 'Reserved'),
             md(SIGMA0_LINK, SIGMA0_LINK + 0x4FFF, 'Dedicated'),
             md(ROOTTASK_LINK, ROOTTASK_LINK + 0x4FFF, 'Bootloader', final),
             md(STUB_PATCH_LIST, STUB_PATCH_LIST + PAGE - 1, 'Arch'),
             md(LINK_ADDRESS, LINK_ADDRESS + 0xFFFF, 'Arch'),
             md(MBI_AT, MBI_AT + PAGE - 1, 'Bootloader', final)]
    # Modules other than the loaded ELF files stay reserved.
    for m, a in zip(mods, addrs):
        if m.kind == 'other':
            descs.append(md(a, a + 0xFFFF, 'Bootloader', final))
    patches = dict(words)
    area, _ = handoff.Kernel_image.read(payload('kernel')).descriptor_area()
    for i, (lo, hi) in enumerate(descs):
        at = KERNEL_KIP + area + MEM_DESC.size * i
        patches[at + MEM_DESC.offset('_l')] = lo
        patches[at + MEM_DESC.offset('_h')] = hi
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
            '-device', 'loader,file=%s,addr=%#x,force-raw=on' % (tmp_path / 'patch.bin', STUB_PATCH_LIST),
            '-device', 'loader,file=%s,addr=%#x,force-raw=on' % (tmp_path / 'mbi.bin', MBI_AT)]
    for m, a in zip(mods, addrs):
        args += ['-device', 'loader,file=%s,addr=%#x,force-raw=on' % (m.path, a)]
    # The kernel ends the run itself through the watchdog; the timeout only
    # guards against a hang.
    out = subprocess.run(args, capture_output=True, timeout=30, start_new_session=True)
    assert out.returncode == 0, out.stderr.decode()
    return out.stdout.decode(errors='replace')


def handed_over(machine):
    """What the loader would have written into the KIP and the options
    page: (KIP fields, options page fields), by name."""
    console = emulator.console_for(machine, MACHINES[machine].firmware_pins)
    kip = {'sigma0_eip': SIGMA0_LINK, 'root_eip': ROOTTASK_LINK,
           'user_ptr': MBI_AT, 'platform_info.name': b'rpi'}
    kopts = {'flags': handoff.uart_flags() | flag('F_wait'),
             'uart.base_baud': console.base_baud, 'uart.baud': CONSOLE_BAUD,
             'uart.irqno': console.irq, 'uart.reg_shift': console.reg_shift,
             'uart.access_type': flag('Uart_type_mmio'),
             'uart.base_address': console.base}
    return kip, kopts


def patch_words(kip, kopts):
    return {**words(KIP, KERNEL_KIP, kip), **words(KOPTS, KERNEL_KOPTS, kopts)}


def modules():
    p = payload
    return [handoff.Module('kernel', p('kernel'), name='kernel.elf', cmdline='kernel.elf -wait'),
            handoff.Module('sigma0', p('sigma0')),
            handoff.Module('roottask', p('roottask')),
            handoff.Module('other', p('roottask-dyn'), name='blob', cmdline='blob x=1')]


@pytest.mark.parametrize('machine', BOARD_PER_CPU)
def test_report_agrees_with_the_host_side(tmp_path, machine):
    mods = modules()
    text = run(tmp_path, machine, mods, patch_words(*handed_over(machine)))
    report = handoff.parse_report(text)

    assert handoff.compare(report, handoff.expected_report(mods, machine)) == []
    problems = handoff.check_placement(report, mods, machine)
    # The stub leaves the CPU identification to nobody: the check sees it.
    assert problems and all(p.startswith('kip.arch.') for p in problems), problems
    free = [report['free.%d' % i].split() for i in range(int(report['free.count'], 16))]
    assert free and all(b == '00' for _, b in free)


def test_report_shows_what_the_loader_left_undone(tmp_path):
    mods = modules()
    kip, kopts = handed_over('raspi2b')
    del kip['sigma0_eip'], kip['platform_info.name']
    words = patch_words(kip, kopts)
    kept = KIP.offset('scheduler_granularity')
    spin = KOPTS.offset('core_spin_addr')
    stray = 0x200
    assert stray >= KOPTS.size
    words[KERNEL_KOPTS + KOPTS.offset('kdg_cmd')] = 0x1234   # allowed
    words[KERNEL_KOPTS + spin] = 0             # core_spin_addr: must be kept
    words[KERNEL_KOPTS + stray] = 0            # behind the record: a stray write
    words[KERNEL_KIP + kept] = 1001            # a field the loader must keep
    report = handoff.parse_report(run(tmp_path, 'raspi2b', mods, words))
    problems = handoff.compare(report, handoff.expected_report(mods, 'raspi2b'))
    assert f'kip.sigma0_eip: expected {SIGMA0_LINK:#x}, got 0xe1e1e1e1' in problems
    assert "kip.platform.name: expected 'rpi', got ''" in problems
    # Offsets into the page, first and last byte changed.
    assert report['kip.foreign_writes'] == f'{kept:03x}-{kept:03x}'
    assert report['kopts.foreign_writes'] == (f'{spin:03x}-{spin + 3:03x},'
                                              f'{stray:03x}-{stray + 3:03x}')
    assert report['seg.sigma0'] == 'absent'

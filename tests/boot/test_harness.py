"""Self-tests of the boot harness and the entry shim, run on the harness's
own test program (selftest/probe.S), which reports how each core arrived and
then obeys one key."""

import os
import re
import subprocess
import sys
import threading
import time

import pytest

import arm_build
import boot_harness
import emulator
from boot_harness import SHIM_ADDRESS, SHIM_FAULT_EXIT, Boot, BootFailure, \
    End, configs
from shared import BOARD_PER_CPU, MACHINES, MODE_HYP, MODE_SVC

RECORD = re.compile(r'^probe: core=(\d) cpsr=(\w{8}) sctlr=(\w{8}) '
                    r'hsctlr=(\w{8}) r0=(\w{8}) r1=(\w{8}) r2=(\w{8}) '
                    r'r3=(\w{8})$', re.M)
TABLE_OFFSET = 0x40
RECORD_SIZE = 32
ARRIVED = 0xAC000000
SCTLR_A, SCTLR_C, SCTLR_I = 1 << 1, 1 << 2, 1 << 12
ELF_LINK_ADDRESS = 0x01000000
ALL_LOADS = ('link', 'low', 'high', 0x00400000, 'bios', 'kernel')
ALL_ENTRIES = ('emulator', 'firmware', 'bare')
COMMON = os.path.join(os.path.dirname(os.path.dirname(__file__)), 'common')


@pytest.fixture(scope='session')
def probe():
    """load method -> the probe image to hand the harness."""
    flat = arm_build.selftest('probe').bin
    elf = arm_build.selftest('probe', link_address=ELF_LINK_ADDRESS).elf
    return lambda load: elf if load == 'kernel' else flat


def start_probe(boot, probe, **cfg):
    """Boots the probe up to its key prompt; returns the boot and the core
    records it printed, {core: [cpsr, sctlr, hsctlr, r0, r1, r2, r3]}. The
    probe talks on the PL011."""
    b = boot(probe(cfg['load']), console='uart0', **cfg)
    b.expect('probe: press a key')
    records = {int(m[1]): [int(v, 16) for v in m.groups()[1:]]
               for m in RECORD.finditer(b.output)}
    return b, records


def entry_registers(entry):
    """r0 to r3 at the image: as the emulator leaves them, or as the
    firmware sets them for a 32-bit kernel."""
    return [0, 0xC42, 0x100, 0] if entry == 'firmware' else [0] * 4


def expected_state(machine, entry):
    """(mode, SCTLR bits set, SCTLR bits clear, HSCTLR bits set, HSCTLR
    bits clear). The firmware's entry leaves the caches of the mode it
    enters in off."""
    if entry == 'bare':
        return MODE_SVC, 0, SCTLR_A | SCTLR_I, 0, 0
    if entry == 'emulator' or not MACHINES[machine].has_hyp:
        return MODE_SVC, SCTLR_A, SCTLR_C | SCTLR_I, 0, 0
    return MODE_HYP, SCTLR_A, 0, SCTLR_A, SCTLR_C | SCTLR_I


@configs(machines=tuple(MACHINES), loads=ALL_LOADS, entries=ALL_ENTRIES)
def test_every_core_enters_the_image_in_the_entry_mode(boot, probe, cfg):
    b, records = start_probe(boot, probe, **cfg)
    table = b.entry_address + TABLE_OFFSET
    assert b.lines[-2:] == [f'probe: table at 0x{table:08x}',
                            'probe: press a key']

    assert sorted(records) == list(range(MACHINES[cfg['machine']].cores))
    mode, sctlr_set, sctlr_clear, hsctlr_set, hsctlr_clear = \
        expected_state(cfg['machine'], cfg['entry'])
    for core, (cpsr, sctlr, hsctlr, *entry_regs) in records.items():
        assert cpsr & 0x1F == mode, f'core {core}'
        assert sctlr & sctlr_set == sctlr_set, f'core {core}'
        assert sctlr & sctlr_clear == 0, f'core {core}'
        assert hsctlr & hsctlr_set == hsctlr_set, f'core {core}'
        assert hsctlr & hsctlr_clear == 0, f'core {core}'
        assert entry_regs == entry_registers(cfg['entry']), f'core {core}'

    # The records in emulated memory are the ones printed.
    memory = b.read_memory(table, len(records) * RECORD_SIZE)
    for core, values in records.items():
        record = memory[core * RECORD_SIZE:(core + 1) * RECORD_SIZE]
        assert record == b''.join(
            v.to_bytes(4, 'little') for v in [ARRIVED | core, *values])

    b.send('z')
    b.expect('probe: key 0000007a')
    assert b.wait_end() == 'reset'


@configs(machines=('raspi2b',), loads=('link',), secondaries='hold')
def test_held_secondaries_never_reach_the_image(boot, probe, cfg):
    b, records = start_probe(boot, probe, **cfg)
    assert list(records) == [0]
    mode = expected_state(cfg['machine'], cfg['entry'])[0]
    assert records[0][0] & 0x1F == mode
    table = b.entry_address + TABLE_OFFSET
    assert b.read_memory(table + RECORD_SIZE, 3 * RECORD_SIZE) == \
        bytes(3 * RECORD_SIZE)


UNALIGNED = r'probe: unaligned load at 0x(?P<pc>\w+) from 0x(?P<data>\w+)'

# key, what the probe announces, the shim's report from SVC/ABT/UND modes,
# and from HYP mode. {pc} and {data} are the probe's announced addresses,
# the HSR fields those the emulator gives (emulator.hyp_syndromes).
FAULTS = [
    ('a', UNALIGNED,
     'SHIM: data abort at 0x{pc} (DFAR {data} DFSR 00000001)',
     'SHIM: hyp data abort at 0x{pc} (HDFAR {data} HSR {alignment_hsr:08x})'),
    ('u', r'probe: undefined instruction at 0x(?P<pc>\w+)',
     'SHIM: undefined instruction at 0x{pc}',
     'SHIM: hyp undefined instruction at 0x{pc} (HSR {undefined_hsr:08x})'),
    ('b', r'probe: breakpoint at 0x(?P<pc>\w+)',
     'SHIM: prefetch abort at 0x{pc} (IFAR 00000000 IFSR 00000002)',
     'SHIM: hyp prefetch abort at 0x{pc} (HIFAR 00000000 HSR 86000022)'),
]


@pytest.mark.parametrize('key,announce,report,hyp_report', FAULTS,
                         ids=[f[0] for f in FAULTS])
@configs(machines=(*BOARD_PER_CPU, 'raspi4b'), loads=('high',))
def test_a_fault_is_reported_and_fails_the_boot(boot, probe, cfg, key,
                                                announce, report,
                                                hyp_report):
    b, _ = start_probe(boot, probe, **cfg)
    b.send(key)
    addresses = b.expect(re.compile(announce)).groupdict()
    line = (hyp_report if b.enters_hyp else report).format(
        **addresses, **emulator.hyp_syndromes(cfg['machine']))

    with pytest.raises(BootFailure) as failure:
        b.expect('probe: no fault', timeout=5)
    assert 'the shim reported a fault: ' + line in str(failure.value)
    assert announce.split(' at')[0] in str(failure.value)   # console text
    assert b.wait_end() == End('fault', SHIM_FAULT_EXIT)
    assert b.lines[-1] == line


@configs(loads=('link',), entries=('bare',))
def test_without_the_shim_an_unaligned_load_is_taken_as_by_the_emulator(
        boot, probe, cfg):
    """An emulator that lets an unaligned load with the MMU off pass needs
    the shim to see it; one that faults it as the silicon does (no vectors
    here: the core stays in Abort mode, its link register behind the load)
    checks every run, the ones without the shim too."""
    b, _ = start_probe(boot, probe, **cfg)
    b.send('a')
    load = int(b.expect(re.compile(UNALIGNED))['pc'], 16)
    if not emulator.faults_unaligned_with_mmu_off(cfg['machine']):
        b.expect('probe: no fault')
        assert b.wait_end() == 'reset'
        return
    # However long the host holds the virtual CPU between the announcement
    # and the load: wait for the core to be in Abort mode.
    deadline = time.monotonic() + 10
    while not re.search(r'^PSR=.* abt32\s*$',
                        registers := b.monitor('info registers'), re.M):
        assert time.monotonic() < deadline, registers
        time.sleep(0.05)
    assert f'R14={load + 8:08x}' in registers, registers
    assert 'probe: no fault' not in b.output


@pytest.mark.parametrize('key,end', [('z', End('reset')), ('e', End('exit', 3)),
                                     (None, End('timeout'))])
def test_the_end_of_a_boot_is_told_apart(boot, probe, key, end):
    b, _ = start_probe(boot, probe, load='link')
    if key:
        b.send(key)
    # A boot that ends by itself has the whole default wait; one that does
    # not is cut after a second.
    assert b.wait_end(timeout=None if key else 1) == end
    assert not b.running


def test_expect_matches_whole_lines_in_console_order(boot, probe):
    b, _ = start_probe(boot, probe, load='link')
    # A line before the last match is not found again, nor a line's prefix.
    for gone in (re.compile(r'^probe: core=0 '), 'probe: press a'):
        with pytest.raises(BootFailure, match='timed out'):
            b.expect(gone, timeout=0.2)
    b.send('z')
    assert b.expect(re.compile(r'^probe: key (\w+)$'))[1] == '0000007a'


def test_expect_lines_fails_at_once_on_a_wrong_next_line(boot, probe):
    b = boot(probe('link'), load='link')
    # At once: long before the wait's end, however slowly a loaded host
    # runs the boot up to the wrong line.
    started = time.monotonic()
    with pytest.raises(BootFailure) as failure:
        b.expect_lines([re.compile(r'probe: table at 0x\w+'), 'wrong'],
                       timeout=16)     # within the boot's 20 s
    assert time.monotonic() - started < 12
    assert "got 'probe: press a key'" in str(failure.value)


def test_expect_fails_with_the_console_text_when_the_boot_ends(boot, probe):
    b, _ = start_probe(boot, probe, load='link')
    b.send('z')
    with pytest.raises(BootFailure) as failure:
        b.expect('never printed')
    message = str(failure.value)
    assert 'the emulator ended (reset)' in message
    assert 'probe: key 0000007a' in message


def test_an_image_over_the_shim_is_refused(boot, probe):
    with pytest.raises(ValueError, match='overlaps the shim'):
        boot(probe('link'), load=SHIM_ADDRESS - 0x100)


def _gone(pid):
    try:
        with open(f'/proc/{pid}/stat') as f:
            return f.read().split(') ')[1][0] == 'Z'
    except FileNotFoundError:
        return True


def _wait_gone(pid, seconds=5):
    deadline = time.monotonic() + seconds
    while not _gone(pid) and time.monotonic() < deadline:
        time.sleep(0.05)
    return _gone(pid)


def test_parallel_boots_are_independent_and_close_kills(boot, probe):
    first, _ = start_probe(boot, probe, load='link')
    second, _ = start_probe(boot, probe, load='high', machine='raspi0')
    pid = first._proc.pid
    first.close()
    assert _wait_gone(pid)
    second.send('z')
    assert second.wait_end() == 'reset'


def _hold_reader(monkeypatch, held, release):
    """Makes the console reader of the next boot (the first reader to read)
    stop before its second read until `release` is set; `held` tells that
    it has stopped."""
    holding = {'reads': 0}

    def read(fd, size):
        if holding.setdefault('reader', threading.current_thread()) \
                is threading.current_thread():
            holding['reads'] += 1
            if holding['reads'] == 2:
                held.set()
                release.wait(30)
        return os.read(fd, size)
    monkeypatch.setattr(boot_harness, '_console_read', read)


def test_a_reader_held_across_a_close_never_reads_the_next_boot(
        boot, probe, monkeypatch):
    held, release = threading.Event(), threading.Event()
    _hold_reader(monkeypatch, held, release)
    # Told apart by their text: one core and the table at 0x02000040, four
    # cores and the table at 0x01000040.
    first = boot(probe('high'), load='high', machine='raspi0')
    assert held.wait(10)
    closing = []
    closer = threading.Thread(
        target=lambda: closing.append(_outcome(first.close)))
    closer.start()
    closer.join(0.5)        # before the fix close() was done by now

    # Let go while the next boot writes its console.
    second = boot(probe('link'), load='link')
    release.set()
    second.expect('probe: press a key')
    records = {int(m[1]) for m in RECORD.finditer(second.output)}
    closer.join(20)
    assert not closer.is_alive() and closing == [None]
    assert 'core=1' not in first.output
    assert 'table at 0x01000040' not in first.output
    second.settle(0.3)
    assert sorted(records) == list(range(MACHINES['raspi2b'].cores))
    assert second.lines[-2:] == ['probe: table at 0x01000040',
                                 'probe: press a key']


def _outcome(call):
    try:
        call()
    except BootFailure as failure:
        return failure
    return None


def test_a_reader_that_does_not_end_is_a_harness_error(boot, probe,
                                                       monkeypatch):
    held, release = threading.Event(), threading.Event()
    _hold_reader(monkeypatch, held, release)
    monkeypatch.setattr(boot_harness, 'READER_END_TIMEOUT', 0.5)
    b = boot(probe('link'), load='link')
    assert held.wait(10)
    try:
        with pytest.raises(BootFailure, match='console reader did not end'):
            b.close()
    finally:
        release.set()


def test_the_emulator_dies_with_the_test_process(probe):
    script = (
        'import os, sys\n'
        f'sys.path.insert(0, {os.path.dirname(__file__)!r})\n'
        f'sys.path.insert(0, {COMMON!r})\n'
        'from boot_harness import Boot\n'
        f'b = Boot({str(probe("link"))!r}).start()\n'
        'b.expect("probe: press a key")\n'
        'print(b._proc.pid, flush=True)\n'
        'os._exit(0)\n')
    child = subprocess.run([sys.executable, '-c', script], capture_output=True,
                           text=True, timeout=30)
    assert child.returncode == 0, child.stderr
    assert _wait_gone(int(child.stdout))


def test_a_machine_the_emulator_lacks_skips_naming_it_and_the_install_step(
        tmp_path, monkeypatch, probe):
    older = tmp_path / 'qemu-system-aarch64'
    older.write_text('#!/bin/sh\n'
                     'echo "Supported machines are:"\n'
                     'echo "raspi3b              Raspberry Pi 3B"\n')
    older.chmod(0o755)
    monkeypatch.setattr('boot_harness.QEMU_AARCH64', str(older))
    # The PL011's pins: the mini UART's rate would need the emulator first.
    b = Boot(probe('link'), machine='raspi4b', entry='firmware', pins='alt0')
    with pytest.raises(pytest.skip.Exception) as skipped:
        b.start()
    b.close()
    assert f'{older} has no raspi4b machine: tools/install-deps installs' \
        in str(skipped.value)

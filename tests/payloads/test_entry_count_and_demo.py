"""The kernel's samples of the generic timer and the system timer at entry,
and the demo kernel's readable report: started by the standalone stub with
an empty patch list (nothing handed over), and booted by the loader as
`make run` does."""

import os
import re
import shutil
import struct
import subprocess
import sys

import pytest

import payload_paths
from payload_paths import payload
from records import constant
from shared import (BANNER, BOARD_PER_CPU, KERNEL_ENTRY, KERNEL_KIP, KERNEL_KOPTS,
                    STUB_PATCH_LIST)

QEMU = shutil.which('qemu-system-arm')
pytestmark = [
    pytest.mark.skipif(payload_paths.payload_dir() is None, reason='payloads not built'),
    pytest.mark.skipif(QEMU is None, reason='qemu-system-arm missing'),
]

RUN = os.path.join(payload_paths.ROOT, 'tests', 'boot', 'run_image.py')


def run_standalone(tmp_path, machine, kernel, extra=()):
    """Console text of `kernel` started by the stub, nothing patched."""
    patch = tmp_path / 'patch.bin'
    patch.write_bytes(struct.pack('<I', 0))
    args = [QEMU, '-M', machine, '-nographic', '-monitor', 'none', '-serial', 'stdio',
            '-no-reboot', '-kernel', payload('standalone-stub'),
            '-device', 'loader,file=%s' % payload(kernel),
            '-device', 'loader,file=%s,addr=%#x,force-raw=on' % (patch, STUB_PATCH_LIST),
            *extra]
    out = subprocess.run(args, capture_output=True, timeout=30, start_new_session=True)
    assert out.returncode == 0, out.stderr.decode()
    return out.stdout.decode(errors='replace').replace('\r', '')


def test_entry_count_is_instructions_over_16_under_icount(tmp_path):
    text = run_standalone(tmp_path, 'raspi2b', 'kernel', ['-icount', 'shift=0,sleep=off'])
    ticks = int(re.search(r'^entry\.cntpct=([0-9a-f]{16})$', text, re.M).group(1), 16)
    assert re.search(r'^entry\.cntfrq=03b9aca0$', text, re.M)     # 62.5 MHz
    # The stub runs a few hundred instructions before the kernel's entry.
    assert 0 < ticks * 16 < 10000


def test_arm1176_reports_no_count(tmp_path):
    text = run_standalone(tmp_path, 'raspi0', 'kernel')
    assert re.search(r'^entry\.cntpct=none$', text, re.M)
    assert 'entry.cntfrq' not in text
    assert 'KERNEL-REPORT-END' in text


@pytest.mark.parametrize('machine', BOARD_PER_CPU)
def test_system_timer_at_entry_counts_virtual_time(tmp_path, machine):
    """CLO counts microseconds of virtual time on every core: under -icount
    shift=10 an instruction takes 1.024 us, and the stub runs a few hundred
    before the kernel's entry. Where the generic timer was read too, both
    tell the same time, CLO a few tens of instructions later."""
    text = run_standalone(tmp_path, machine, 'kernel', ['-icount', 'shift=10,sleep=off'])
    clo = int(re.search(r'^entry\.clo=([0-9a-f]{8})$', text, re.M).group(1), 16)
    assert 0 < clo < 10000
    cntpct = re.search(r'^entry\.cntpct=([0-9a-f]{16})$', text, re.M)
    if cntpct:
        generic_ns = int(cntpct.group(1), 16) * 16
        assert 0 <= clo * 1000 - generic_ns + 1000 < 100 * 1024


@pytest.mark.parametrize('machine', BOARD_PER_CPU)
def test_demo_kernel_names_what_was_not_handed_over(tmp_path, machine):
    text = run_standalone(tmp_path, machine, 'kernel-demo')
    assert 'KERNEL-REPORT-BEGIN' not in text
    version = constant('Qz_KIP_VERSION_MORVEK')
    kopts_version = constant('Qz_kernel_options::Version_current')
    assert re.search(rf'^  KIP at {KERNEL_KIP:#010x}: magic ok, version '
                     rf'{version:08x} ok, platform "" MISMATCH$', text, re.M)
    assert re.search(r'^  KIP: sigma0 ip e1e1e1e1 .*: MISMATCH$', text, re.M)
    assert re.search(rf'^  Options page at {KERNEL_KOPTS:#010x}: magic ok, '
                     rf'version {kopts_version} ok, stray writes 0 ok$',
                     text, re.M)
    assert re.search(r'^  Boot information at 0x00000000: MISMATCH', text, re.M)
    assert re.search(r'^Kernel: \d+ checks FAILED$', text, re.M)
    assert 'Kernel: all checks passed' not in text


def test_make_run_demo_passes_and_ends_by_itself():
    out = subprocess.run([sys.executable, RUN, '--demo'], capture_output=True,
                         text=True, timeout=60, stdin=subprocess.DEVNULL)
    assert out.returncode == 0, out.stdout + out.stderr
    lines = out.stdout.splitlines()
    assert lines[0].startswith('[run] booting demo.img on an emulated raspi2b')
    assert BANNER in lines
    assert lines.index(f'  Starting kernel kernel-demo.elf at {KERNEL_ENTRY:08x}') \
        < lines.index('Kernel: all checks passed')
    assert lines[-1] == ('[run] the loader entered the kernel; then the board '
                         'reset; all kernel checks passed')

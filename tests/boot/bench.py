"""Benchmark: instructions from reset to the kernel's entry, the cost per
byte of module data moved, and the loader's size (`make bench`).

The emulator runs with -icount shift=0,sleep=off: every executed instruction
advances virtual time by 1 ns, and the Raspberry Pi 2's generic timer counts
virtual time (62.5 MHz, one tick per 16 instructions; the kernel reports
CNTFRQ and the conversion uses it). The verifier kernel samples the count
(CNTPCT) at its first instructions and reports it as "entry.cntpct", so the
count covers everything from the first instruction of the image to the
kernel's entry, about ten instructions of the kernel's entry code included.

Load: the raw image by the emulator's generic loader (`-device loader` at
the address), which starts core 0 only, there, in Secure SVC mode, without
the harness's entry shim. The other cores are not started at the image and
stay parked by the emulator, as the board's firmware keeps them to itself;
they add a few tens of instructions to the count. Instruction counting is
global, so a core spinning in the image (as all cores started there do while
the boot CPU moves the image) would count as well.

Run `bench.py --profile` for a breakdown by function of the minimal boot
(single-stepped with an execution log; slower).
"""

import argparse
import bisect
import collections
import os
import pathlib
import re
import select
import signal
import subprocess
import sys
import tempfile
import time

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
sys.path.insert(0, str(HERE.parent / 'payloads'))
sys.path.insert(0, str(HERE.parent / 'common'))

import images                   # noqa: E402
import payload_paths            # noqa: E402
from shared import KERNEL_ENTRY, LINK_ADDRESS, MiB   # noqa: E402

QEMU = os.environ.get('KELVARINE_QEMU', 'qemu-system-arm')
SIZE = os.environ.get('KELVARINE_ARM_SIZE', 'arm-none-eabi-size')
NM = os.environ.get('KELVARINE_ARM_NM', 'arm-none-eabi-nm')
MACHINE = 'raspi2b'
ICOUNT_SHIFT = 0
LOADS = (('link', LINK_ADDRESS), ('0x8000', 0x8000))
# At 0x8000 an image of 16 MiB reaches the linked loader's first page,
# which the self-move leaves as it was; 12 MiB stays below it.
DATA_MIB = (0, 4, 12)

# What the loader should achieve.
TARGET_MINIMAL = 300_000        # instructions to kernel entry, at link
TARGET_PER_BYTE = 0.15          # instructions per byte of module data moved

BOOT_TIMEOUT = 60.0
# Whole lines only: the console arrives in pieces.
CNTPCT = re.compile(r'^entry\.cntpct=([0-9a-f]+|none)\n', re.M)
CNTFRQ = re.compile(r'^entry\.cntfrq=([0-9a-f]+)\n', re.M)


def fail(message):
    print(f'bench: {message}', file=sys.stderr)
    sys.exit(1)


def payload(name):
    if payload_paths.payload_dir() is None:
        fail('the test payloads are not built (make arm)')
    return payload_paths.payload(name)


def base_modules():
    return [images.Module('kernel', payload('kernel')),
            images.Module('sigma0', payload('sigma0')),
            images.Module('roottask', payload('roottask'))]


def make_bench_image(directory, data_mib):
    mods = base_modules()
    if data_mib:
        path = pathlib.Path(directory) / f'data-{data_mib}M.bin'
        # Content does not matter to the copy; a pattern keeps it non-zero.
        path.write_bytes(bytes(range(256)) * (data_mib * MiB // 256))
        mods.append(images.Module('other', path, args='bench data'))
    return images.make_image(pathlib.Path(directory) / f'bench-{data_mib}M.img',
                             mods)


def qemu_args(image, address, extra=()):
    return [QEMU, '-M', MACHINE, '-display', 'none', '-monitor', 'none',
            '-serial', 'stdio', '-no-reboot',
            '-icount', f'shift={ICOUNT_SHIFT},sleep=off',
            '-device', f'loader,file={image},addr={address:#x},'
                       f'force-raw=on,cpu-num=0', *extra]


def run_until(args, done, timeout=BOOT_TIMEOUT):
    """Runs the emulator until done(console text) or its end; returns the
    text. The emulator never outlives this call."""
    proc = subprocess.Popen(args, stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            start_new_session=True)
    text = b''
    deadline = time.monotonic() + timeout
    try:
        while not done(text.decode('latin-1')):
            left = deadline - time.monotonic()
            if left <= 0:
                fail(f'timed out after {timeout:.0f} s: {" ".join(args)}')
            ready, _, _ = select.select([proc.stdout], [], [], left)
            if ready:
                chunk = os.read(proc.stdout.fileno(), 65536)
                if not chunk:
                    break
                text += chunk
    finally:
        if proc.poll() is None:
            os.killpg(proc.pid, signal.SIGKILL)
        proc.wait()
        proc.stdout.close()
        err = proc.stderr.read().decode(errors='replace')
        proc.stderr.close()
    text = text.decode('latin-1').replace('\r', '')
    if not done(text):
        fail(f'the boot ended without the kernel\'s count:\n{text}\n{err}')
    return text


def instructions_to_entry(image, address):
    def done(text):
        return CNTFRQ.search(text) is not None \
            or 'entry.cntpct=none\n' in text
    text = run_until(qemu_args(image, address), done)
    ticks = CNTPCT.search(text).group(1)
    if ticks == 'none':
        fail('the kernel found no generic timer')
    freq = int(CNTFRQ.search(text).group(1), 16)
    # One instruction is 2**shift ns of virtual time.
    return round(int(ticks, 16) * 1e9 / freq / (1 << ICOUNT_SHIFT)), freq


def slope(points):
    """Least-squares slope of (x, y) points."""
    n = len(points)
    mx = sum(x for x, _ in points) / n
    my = sum(y for _, y in points) / n
    sxx = sum((x - mx) ** 2 for x, _ in points)
    return sum((x - mx) * (y - my) for x, y in points) / sxx


def loader_size():
    out = subprocess.run([SIZE, str(images.LOADER_ELF)], capture_output=True,
                         text=True, check=True).stdout.splitlines()
    text, data, bss = (int(v) for v in out[1].split()[:3])
    return text, data, bss


def verdict(value, target):
    return 'ok' if value <= target else 'MISSED'


def bench():
    for path in (images.LOADER_ELF, images.MKIMAGE):
        if not path.exists():
            fail(f'{path} is not built')
    print(f'Kelvarine bench: {MACHINE}, -icount shift={ICOUNT_SHIFT},'
          f'sleep=off, image by -device loader on core 0 only, no shim',
          flush=True)
    results = {}
    freq = None
    with tempfile.TemporaryDirectory(prefix='kelvarine-bench-') as d:
        for mib in DATA_MIB:
            image = make_bench_image(d, mib)
            for load, address in LOADS:
                results[load, mib], freq = instructions_to_entry(image, address)
    print(f'  generic timer {freq / 1e6:g} MHz: '
          f'{1e9 / freq / (1 << ICOUNT_SHIFT):g} instructions per tick')
    print()
    print(f'  {"instructions to kernel entry":42}'
          + ''.join(f'{load:>14}' for load, _ in LOADS))
    for mib in DATA_MIB:
        label = ('minimal image (kernel, sigma0, roottask)' if mib == 0
                 else f'  + {mib} MiB data module')
        print(f'  {label:42}'
              + ''.join(f'{results[load, mib]:>14,}' for load, _ in LOADS))
    per_byte = {load: slope([(mib * MiB, results[load, mib])
                             for mib in DATA_MIB]) for load, _ in LOADS}
    print(f'  {"per byte of module data":42}'
          + ''.join(f'{per_byte[load]:>14.4f}' for load, _ in LOADS))
    print(f'  {"per MiB of module data":42}'
          + ''.join(f'{per_byte[load] * MiB:>14,.0f}' for load, _ in LOADS))
    print()
    minimal = results['link', 0]
    print(f'  minimal image at link: {minimal:,} instructions, '
          f'target at most {TARGET_MINIMAL:,}: '
          f'{verdict(minimal, TARGET_MINIMAL)}')
    print(f'  module data moved, at link: {per_byte["link"]:.4f} '
          f'instructions per byte, target at most {TARGET_PER_BYTE}: '
          f'{verdict(per_byte["link"], TARGET_PER_BYTE)}')
    print(f'  at 0x8000 the self-move of the whole image adds '
          f'{per_byte["0x8000"] - per_byte["link"]:.4f} per byte and '
          f'{results["0x8000", 0] - minimal:,} for the minimal image')
    text, data, bss = loader_size()
    print()
    print(f'  loader size ({images.LOADER_ELF.name}): text {text:,}, '
          f'data {data:,}, bss {bss:,} bytes')


# -- profile -------------------------------------------------------------

def functions(elf):
    out = subprocess.run([NM, '-n', '-C', '--defined-only', str(elf)],
                         capture_output=True, text=True, check=True).stdout
    syms = []
    for line in out.splitlines():
        parts = line.split(' ', 2)
        if len(parts) == 3 and parts[1] in 'tTwW':
            syms.append((int(parts[0], 16), parts[2]))
    return sorted(syms)


def profile(top):
    """Counts the instructions of the minimal boot at the link address per
    function of the loader, from a single-stepped execution log."""
    syms = functions(images.LOADER_ELF)
    starts = [a for a, _ in syms]
    counts = collections.Counter()
    with tempfile.TemporaryDirectory(prefix='kelvarine-bench-') as d:
        image = make_bench_image(d, 0)
        log = pathlib.Path(d) / 'exec.log'
        args = qemu_args(image, LOADS[0][1],
                         ['-singlestep', '-d', 'exec,nochain', '-D', str(log)])
        run_until(args, lambda text: CNTFRQ.search(text) is not None)
        last = None
        with open(log) as f:
            for line in f:
                if line.startswith('Trace 0:'):
                    pc = int(line.split()[3][1:].split('/')[1], 16)
                    if pc == KERNEL_ENTRY:
                        break
                    i = bisect.bisect_right(starts, pc) - 1
                    last = syms[i][1] if i >= 0 else f'{pc:#x}'
                    counts[last] += 1
                elif 'rewound execution' in line and last:
                    # The emulator re-runs an I/O instruction it had begun:
                    # logged twice, executed once.
                    counts[last] -= 1
    total = sum(counts.values())
    print(f'Instructions to kernel entry, minimal image at link: {total:,}')
    for name, n in counts.most_common(top):
        print(f'  {n:>9,} {100 * n / total:5.1f}%  {name}')


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    parser.add_argument('--profile', action='store_true',
                        help='instructions per loader function instead')
    parser.add_argument('--top', type=int, default=30)
    args = parser.parse_args()
    if args.profile:
        profile(args.top)
    else:
        bench()


if __name__ == '__main__':
    main()

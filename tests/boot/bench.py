"""The boot's benchmark on every emulated board (`make bench`).

Per board: the instructions from the first instruction to the kernel's
entry and the cost per byte of module data moved, from the link address
and from the firmware's 0x8000, the console bytes of a normal boot, and the
loader's size, in one table; and, on the raspi2b, the share of the serial
line's bytes that carry the image when one is sent to the loader's serial
boot with lrzsz's sb in 1 KiB blocks (both ways counted: sb's blocks and
the loader's answers, from sb's start to its end; the bench's minimal
image, entered as the firmware enters it). Not a test: a missed target is shown as such;
only a boot that does not reach the kernel fails it.

Counting. The emulator runs with -icount shift=0,sleep=off: every
instruction that any core executes advances virtual time by 1 ns. The
verifier kernel samples two timers of that time at its first instructions:
the generic timer (CNTPCT, "entry.cntpct", with CNTFRQ, "entry.cntfrq":
62.5 MHz, one tick per 16 instructions) where the core has one, and the
system timer (CLO, "entry.clo": 1 MHz, one tick per 1000 instructions) on
every core. The bench counts by the generic timer where there is one and
by CLO on the ARM1176 (raspi0, raspi1ap), whose figures therefore have a
resolution of 1000 instructions; on the boards with both timers it shows
how the two compare, as measured. A count covers everything from the
first instruction to the kernel's sample, a few tens of instructions of the
kernel's own entry included.

Entry, per board:

- raspi2b, raspi0, raspi1ap (qemu-system-arm): the raw image by the
  emulator's generic loader (`-device loader` at the address, cpu-num=0),
  which starts core 0 there, in Secure SVC mode, without the boot tests'
  entry shim. The raspi2b's cores 1 to 3 are not started: the emulator
  keeps them at their reset address 0, executing nothing (their program
  counters stay 0 throughout, and the execution log of --profile holds no
  instruction of theirs), as the board's firmware keeps them to itself.
  The BCM2835 has one core.
- raspi3b, raspi3ap, raspi4b (qemu-system-aarch64), whose cores start in
  AArch64: as the boot tests enter them (boot_harness.Boot, entry
  'firmware', secondaries 'hold'). Every core starts in the AArch64 entry
  stub (tests/shim/entry_a64.S), which enters the entry shim
  (tests/shim/shim.S) in AArch32 non-secure HYP mode, as the firmware
  enters a 32-bit kernel; the shim sends core 0 on to the image at the
  address and holds cores 1 to 3 in a WFE loop. The counts include the stub
  and the shim: 150 instructions on core 0 and 75 on each held core,
  whatever the boot's length (the held cores do not spin on; `--profile
  --machine raspi3b` lists them).

Run `bench.py --profile [--machine BOARD]` for a breakdown by function of
the minimal boot from the link address (single-stepped with an execution
log; slower), on the raspi2b unless a board is named.
"""

import argparse
import bisect
import collections
import concurrent.futures
import dataclasses
import os
import pathlib
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import textwrap
import time

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
sys.path.insert(0, str(HERE.parent / 'payloads'))
sys.path.insert(0, str(HERE.parent / 'common'))

import boot_harness             # noqa: E402
import emulator                 # noqa: E402
import images                   # noqa: E402
import payload_paths            # noqa: E402
import serial_send              # noqa: E402
from handoff import BEGIN as KERNEL_FIRST_LINE   # noqa: E402
from shared import (BOARD_PER_CPU, CONSOLE_BAUD, KERNEL_ENTRY,   # noqa: E402
                    LINK_ADDRESS, MACHINES, PROMPT,
                    SERIAL_BOOT_STARTING, MiB)

SIZE = os.environ.get('KELVARINE_ARM_SIZE', 'arm-none-eabi-size')
NM = os.environ.get('KELVARINE_ARM_NM', 'arm-none-eabi-nm')
ICOUNT_SHIFT = 0
ICOUNT = ('-icount', f'shift={ICOUNT_SHIFT},sleep=off')
NS_PER_INSTRUCTION = 1 << ICOUNT_SHIFT
NS_PER_CLO_TICK = 1000          # the system timer counts at 1 MHz
LOADS = (('link', LINK_ADDRESS), ('0x8000', 0x8000))
# At 0x8000 an image of 16 MiB reaches the linked loader's first page,
# which the self-move leaves as it was; 12 MiB stays below it.
DATA_MIB = (0, 4, 12)
# 8N1: a start bit, eight data bits, a stop bit.
BITS_PER_CONSOLE_BYTE = 10

# What the loader should achieve.
TARGET_MINIMAL = 300_000        # instructions to kernel entry, at link
TARGET_MINIMAL_MACHINE = 'raspi2b'
TARGET_PER_BYTE = 0.15          # instructions per byte of module data moved
TARGET_ENTRY_MOVE = 0.3         # per byte the entry code adds from 0x8000
TARGET_LOADER_SIZE = 65_536     # loader text + data, bytes
TARGET_SERIAL_SHARE = 0.97      # of the line's bytes that carry the image
SERIAL_MACHINE = 'raspi2b'
# The per-byte targets are shown for one board of each 32-bit CPU.
TARGET_MACHINES = BOARD_PER_CPU

BOOT_TIMEOUT = 60.0
# Whole lines only: the console arrives in pieces. The kernel reports CLO
# last of its counts.
CNTPCT = re.compile(r'^entry\.cntpct=([0-9a-f]{16}|none)\n', re.M)
CNTFRQ = re.compile(r'^entry\.cntfrq=([0-9a-f]{8})\n', re.M)
CLO = re.compile(r'^entry\.clo=([0-9a-f]{8})\n', re.M)
# The last line of a loader that stops.
STOPPED = re.compile(f'^{re.escape(PROMPT)}\n', re.M)


class BenchError(Exception):
    pass


def fail(message):
    print(f'bench: {message}', file=sys.stderr)
    sys.exit(1)


def payload(name):
    if payload_paths.payload_dir() is None:
        raise BenchError('the test payloads are not built (make arm)')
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


# -- booting ---------------------------------------------------------------

def qemu_args(machine, image, address, extra=()):
    """A board that starts in AArch32: the image by the generic loader,
    core 0 only started, there."""
    return [boot_harness.QEMU, '-M', machine, '-display', 'none',
            '-monitor', 'none', '-serial', 'stdio', '-no-reboot', *ICOUNT,
            '-device', f'loader,file={image},addr={address:#x},'
                       f'force-raw=on,cpu-num=0', *extra]


def console_text(raw):
    return raw.decode('latin-1').replace('\r', '')


def run_until(args, done, timeout=BOOT_TIMEOUT):
    """Runs the emulator until done(console text) or its end; returns the
    console's bytes and the emulator's messages. The emulator never
    outlives this call."""
    proc = subprocess.Popen(args, stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            start_new_session=True)
    raw = b''
    deadline = time.monotonic() + timeout
    try:
        while not done(console_text(raw)):
            left = deadline - time.monotonic()
            if left <= 0:
                break
            ready, _, _ = select.select([proc.stdout], [], [], left)
            if ready:
                chunk = os.read(proc.stdout.fileno(), 65536)
                if not chunk:
                    break
                raw += chunk
    finally:
        if proc.poll() is None:
            os.killpg(proc.pid, signal.SIGKILL)
        proc.wait()
        proc.stdout.close()
        err = proc.stderr.read().decode(errors='replace')
        proc.stderr.close()
    return raw, err


def boot_to_kernel(machine, image, address, extra=()):
    """The console's bytes of a boot of `image` at `address` up to the
    kernel's last count line; BenchError if the boot does not get there
    (the loader stops, the emulator ends, the time runs out)."""
    def reached(text):
        return CLO.search(text) is not None

    def stopped(text):
        return reached(text) or STOPPED.search(text) is not None

    if not MACHINES[machine].aarch64:
        args = qemu_args(machine, image, address, extra)
        raw, err = run_until(args, stopped)
        if not reached(console_text(raw)):
            raise BenchError(f'the boot did not reach the kernel\'s count:\n'
                             f'{console_text(raw)}\n'
                             f'--- emulator: {" ".join(args)}\n{err}')
        return raw
    try:
        with boot_harness.Boot(image, machine=machine, load=address,
                               entry='firmware', secondaries='hold',
                               extra_args=[*ICOUNT, *extra],
                               timeout=BOOT_TIMEOUT) as b:
            b.expect(re.compile(f'{CLO.pattern}|{STOPPED.pattern}'),
                     timeout=BOOT_TIMEOUT)
            if not reached(b.output):
                raise BenchError(b.describe('the boot did not reach the '
                                            'kernel\'s count'))
            return b.raw_output
    except boot_harness.BootFailure as e:
        raise BenchError(str(e)) from None


@dataclasses.dataclass
class Count:
    """What the kernel reported of one boot."""
    cntpct: int = None          # generic timer ticks, if the core has one
    cntfrq: int = None
    clo: int = 0                # system timer ticks
    console_bytes: int = 0      # in front of the kernel's first line

    @property
    def instructions(self):
        """Instructions to the kernel's sample, by the finer timer."""
        if self.cntpct is not None:
            return round(self.cntpct * 1e9 / self.cntfrq / NS_PER_INSTRUCTION)
        return self.clo_instructions

    @property
    def clo_instructions(self):
        return round(self.clo * NS_PER_CLO_TICK / NS_PER_INSTRUCTION)

    @property
    def per_tick(self):
        """Instructions per tick of the timer that `instructions` uses."""
        if self.cntpct is None:
            return NS_PER_CLO_TICK / NS_PER_INSTRUCTION
        return 1e9 / self.cntfrq / NS_PER_INSTRUCTION

    @property
    def timer(self):
        return 'CNTPCT' if self.cntpct is not None else 'CLO'


def parse_count(raw):
    text = console_text(raw)
    count = Count(clo=int(CLO.search(text).group(1), 16))
    ticks = CNTPCT.search(text).group(1)
    if ticks != 'none':
        count.cntpct = int(ticks, 16)
        count.cntfrq = int(CNTFRQ.search(text).group(1), 16)
    count.console_bytes = raw.index(KERNEL_FIRST_LINE.encode())
    return count


def measure(machine, image, address):
    return parse_count(boot_to_kernel(machine, image, address))


def check_tools(machines):
    needed = {boot_harness.QEMU_AARCH64 if MACHINES[m].aarch64
              else boot_harness.QEMU for m in machines}
    for tool in sorted(needed) + [SIZE]:
        if shutil.which(tool) is None:
            raise BenchError(f'{tool} is not installed')
    for machine in machines:
        missing = emulator.missing_machine(machine)
        if missing:
            raise BenchError(missing)
    for path in (images.LOADER_ELF, images.MKIMAGE):
        if not path.exists():
            raise BenchError(f'{path} is not built')


def run_boots(machines, jobs):
    """Every board, load address and data module size, booted `jobs` at a
    time: {(machine, load, mib): Count}."""
    results = {}
    with tempfile.TemporaryDirectory(prefix='kelvarine-bench-') as d:
        image = {mib: make_bench_image(d, mib) for mib in DATA_MIB}
        with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
            futures = {pool.submit(measure, m, image[mib], address):
                       (m, load, mib)
                       for m in machines for load, address in LOADS
                       for mib in DATA_MIB}
            try:
                for future in concurrent.futures.as_completed(futures):
                    results[futures[future]] = future.result()
            except BaseException:
                pool.shutdown(cancel_futures=True)
                raise
    return results


# -- the table --------------------------------------------------------------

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


@dataclasses.dataclass
class Board_figures:
    """One board's column of the table."""
    machine: str
    fixed: dict                 # load: instructions, minimal image
    per_byte: dict              # load: instructions per byte of module data
    timer: str
    per_tick: float
    console_bytes: int
    # Where the generic timer counts too: CLO against it over every boot,
    # the fitted instructions per CLO tick and the range of the difference
    # (the generic timer's count less 1000 instructions per CLO tick).
    clo_check: tuple = None

    @property
    def entry_move(self):
        """Per byte, what the entry code's move adds from 0x8000."""
        return self.per_byte['0x8000'] - self.per_byte['link']


def figures(machine, results):
    fixed = {load: results[machine, load, 0].instructions
             for load, _ in LOADS}
    per_byte = {load: slope([(mib * MiB, results[machine, load, mib]
                              .instructions) for mib in DATA_MIB])
                for load, _ in LOADS}
    minimal = results[machine, 'link', 0]
    counts = [c for (m, _, _), c in results.items() if m == machine]
    check = None
    if minimal.cntpct is not None:
        fit = slope([(c.clo, c.instructions) for c in counts])
        rest = [c.instructions - c.clo_instructions for c in counts]
        check = (fit, min(rest), max(rest))
    return Board_figures(machine, fixed, per_byte, minimal.timer,
                         minimal.per_tick, minimal.console_bytes, check)


LABEL = 44
COLUMN = 12
NOTE_WIDTH = 100


def row(label, values):
    print(f'  {label:{LABEL}}' + ''.join(f'{v:>{COLUMN}}' for v in values))


def note(mark, text):
    print(textwrap.fill(text, NOTE_WIDTH, initial_indent=f'  {mark}',
                        subsequent_indent='  ' + ' ' * len(mark)))


def print_table(boards, size):
    text, data, bss = size
    byte_ms = 1e3 * BITS_PER_CONSOLE_BYTE / CONSOLE_BAUD
    row('board', [b.machine for b in boards])
    row('SoC', [MACHINES[b.machine].soc for b in boards])
    row('entered in (see bench.py)',
        ['HYP, shim' if MACHINES[b.machine].aarch64 else 'Secure SVC'
         for b in boards])
    row('counted by (instructions per tick)',
        [f'{b.timer} ({b.per_tick:g})' for b in boards])
    sections = (
        ('instructions to kernel entry, minimal image (kernel, sigma0, '
         'roottask)', lambda b, load: f'{b.fixed[load]:,}'),
        ('instructions per MiB of module data (slope over '
         + ', '.join(map(str, DATA_MIB)) + ' MiB)',
         lambda b, load: f'{b.per_byte[load] * MiB:,.0f}'),
        ('instructions per byte of module data',
         lambda b, load: f'{b.per_byte[load]:.4f}'))
    for title, value in sections:
        print(f'  {title}')
        for load, address in LOADS:
            label = (f'from the link address {address:#010x}'
                     if address == LINK_ADDRESS else f'from {address:#x}')
            row(f'  {label}', [value(b, load) for b in boards])
    row('  the entry move (0x8000 less link)',
        [f'{b.entry_move:.4f}' for b in boards])
    row('console bytes, loader to kernel (*)',
        [f'{b.console_bytes:,}' for b in boards])
    row(f'  at {CONSOLE_BAUD} baud on a board, ms',
        [f'{b.console_bytes * byte_ms:,.1f}' for b in boards])
    row('loader text, bytes', [f'{text:,}'] * len(boards))
    row('loader data, bytes', [f'{data:,}'] * len(boards))
    row('loader text + data, bytes', [f'{text + data:,}'] * len(boards))
    print()
    note('(*) ', f'the bytes the console UART sends in the minimal boot '
         f'from the link address, from the loader\'s first byte up to the '
         f'kernel\'s first line ("{KERNEL_FIRST_LINE}", not counted), line '
         f'ends as sent (CR LF). On a board each byte takes '
         f'{BITS_PER_CONSOLE_BYTE} bit times, {byte_ms * 1e3:.1f} us at '
         f'{CONSOLE_BAUD} baud: a floor of the boot\'s time that no code '
         f'change moves. The emulator\'s UARTs send at once: the counts '
         f'above do not hold the time a board spends sending.')
    checked = [b for b in boards if b.clo_check is not None]
    if checked:
        note('', f'CLO against the generic timer, over each board\'s '
             f'{len(LOADS) * len(DATA_MIB)} boots: the instructions per CLO '
             f'tick fitted, and the generic timer\'s count less '
             f'{NS_PER_CLO_TICK // NS_PER_INSTRUCTION} instructions per CLO '
             f'tick (CLO is read a few instructions after CNTPCT):')
        for b in checked:
            fit, low, high = b.clo_check
            print(f'      {b.machine:10}{fit:8.1f}{low:>8,} to {high:,}')
    note('', f'loader: {images.LOADER_ELF.name}, the same on every board '
         f'(bss {bss:,} bytes, not counted)')


def print_targets(boards, size):
    by_machine = {b.machine: b for b in boards}
    print('  targets (figures only; the bench fails only where a boot does '
          'not reach the kernel):')
    if TARGET_MINIMAL_MACHINE in by_machine:
        minimal = by_machine[TARGET_MINIMAL_MACHINE].fixed['link']
        print(f'    minimal image at link on {TARGET_MINIMAL_MACHINE}: '
              f'{minimal:,} instructions, target at most {TARGET_MINIMAL:,}: '
              f'{verdict(minimal, TARGET_MINIMAL)}')
    for machine in TARGET_MACHINES:
        if machine not in by_machine:
            continue
        b = by_machine[machine]
        print(f'    module data moved at link on {machine}: '
              f'{b.per_byte["link"]:.4f} instructions per byte, target at '
              f'most {TARGET_PER_BYTE}: '
              f'{verdict(b.per_byte["link"], TARGET_PER_BYTE)}')
        print(f'    entry move from 0x8000 on {machine}: '
              f'{b.entry_move:.4f} instructions per byte, target at most '
              f'{TARGET_ENTRY_MOVE}: '
              f'{verdict(b.entry_move, TARGET_ENTRY_MOVE)}')
    text, data, _ = size
    print(f'    loader text + data: {text + data:,} bytes, target at most '
          f'{TARGET_LOADER_SIZE:,}: '
          f'{verdict(text + data, TARGET_LOADER_SIZE)}')


def serial_boot_share(machine):
    """The share of the line's bytes that carry the minimal image sent to
    a receiver (the loader alone, "-serialboot"); None without sb."""
    if shutil.which(serial_send.SB) is None:
        return None
    with tempfile.TemporaryDirectory(prefix='kelvarine-bench-') as d:
        receiver = images.make_image(pathlib.Path(d) / 'receiver.img', [],
                                     '-serialboot')
        image = make_bench_image(d, 0)
        with boot_harness.Boot(receiver, machine=machine, load='low',
                               entry='firmware', secondaries='hold',
                               timeout=BOOT_TIMEOUT) as b:
            result = b.send_files([image])
            b.expect(SERIAL_BOOT_STARTING)
    if result.status != 0:
        raise BenchError(f'sb could not send the image:\n{result.messages}')
    return result


def print_serial_share(result):
    if result is None:
        print('    serial boot: sb (lrzsz) not installed')
        return
    print(f'    serial boot on {SERIAL_MACHINE}, 1 KiB blocks: '
          f'{result.share:.4f} of the line\'s {result.sent + result.answered:,} '
          f'bytes carry the image ({result.payload:,} bytes), target at least '
          f'{TARGET_SERIAL_SHARE}: '
          f'{"ok" if result.share >= TARGET_SERIAL_SHARE else "MISSED"}')


def bench(machines, jobs):
    check_tools(machines)
    print(f'Kelvarine bench: {", ".join(machines)}\n'
          f'  -icount shift={ICOUNT_SHIFT},sleep=off: an instruction is '
          f'{NS_PER_INSTRUCTION} ns of virtual time; boots at a time: {jobs}',
          flush=True)
    results = run_boots(machines, jobs)
    boards = [figures(m, results) for m in machines]
    size = loader_size()
    print()
    print_table(boards, size)
    share = serial_boot_share(SERIAL_MACHINE) \
        if SERIAL_MACHINE in machines else False
    print()
    print_targets(boards, size)
    if share is not False:
        print_serial_share(share)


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


def harness_code(pc):
    """The name of the boot tests' entry code at `pc`, if it is there."""
    if boot_harness.A64_STUB_ADDRESS <= pc < (boot_harness.SHIM_ADDRESS
                                              + boot_harness.SHIM_SPAN):
        return '(AArch64 entry stub)'
    if boot_harness.SHIM_ADDRESS <= pc < boot_harness.A64_STUB_ADDRESS:
        return '(entry shim)'
    return None


def profile(machine, top):
    """Counts the instructions of the minimal boot at the link address per
    function of the loader, from a single-stepped execution log: core 0's
    up to the kernel's entry, and those of the other cores in the meantime."""
    check_tools([machine])
    syms = functions(images.LOADER_ELF)
    starts = [a for a, _ in syms]
    counts = collections.Counter()
    with tempfile.TemporaryDirectory(prefix='kelvarine-bench-') as d:
        image = make_bench_image(d, 0)
        log = pathlib.Path(d) / 'exec.log'
        boot_to_kernel(machine, image, LINK_ADDRESS,
                       [*emulator.one_instruction_per_block(machine), '-d',
                        'exec,nochain', '-D', str(log)])
        last = None
        with open(log) as f:
            for line in f:
                if line.startswith('Trace '):
                    fields = line.split()
                    cpu = int(fields[1].rstrip(':'))
                    pc = int(fields[3][1:].split('/')[1], 16)
                    if cpu == 0 and pc == KERNEL_ENTRY:
                        break
                    if cpu != 0:
                        last = f'(core {cpu})'
                    else:
                        i = bisect.bisect_right(starts, pc) - 1
                        last = harness_code(pc) or (
                            syms[i][1] if i >= 0 else f'{pc:#x}')
                    counts[last] += 1
                elif 'rewound execution' in line and last:
                    # The emulator re-runs an I/O instruction it had begun:
                    # logged twice, executed once.
                    counts[last] -= 1
    total = sum(counts.values())
    print(f'Instructions to kernel entry on {machine}, minimal image at '
          f'link, all cores: {total:,}')
    for name, n in counts.most_common(top):
        print(f'  {n:>9,} {100 * n / total:5.1f}%  {name}')


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    parser.add_argument('--profile', action='store_true',
                        help='instructions per loader function instead '
                             '(one board, default raspi2b)')
    parser.add_argument('--machine', action='append', choices=MACHINES,
                        help='only this board (may be repeated)')
    parser.add_argument('--top', type=int, default=30)
    parser.add_argument('--jobs', type=int,
                        default=len(os.sched_getaffinity(0)),
                        help='boots at a time (default: the CPUs available)')
    args = parser.parse_args()
    machines = args.machine or list(MACHINES)
    try:
        if args.profile:
            if args.machine and len(args.machine) > 1:
                parser.error('--profile takes one --machine')
            profile(args.machine[0] if args.machine else 'raspi2b', args.top)
        else:
            bench(machines, max(1, args.jobs))
    except BenchError as e:
        fail(str(e))


if __name__ == '__main__':
    main()

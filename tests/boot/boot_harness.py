"""Boot cases in the emulator.

A `Boot` starts the emulator (qemu-system-arm, or qemu-system-aarch64 for
the BCM2837 and BCM2711 boards) on an image for one machine, load method
and entry mode, reads the console (the UART the loader will use, on the
emulator's stdio), types keys, reads emulated memory through QMP and tells
how the boot ended.
It never leaves an emulator behind: the emulator runs in its own process
group, dies with the test process (PR_SET_PDEATHSIG) and is killed by
close(), by the context manager and by the `boot` fixture.

    b = boot(image, machine='raspi0', load='high', entry='firmware')
    b.expect('Qz Kelvariner')                 # a whole console line
    b.expect(re.compile(r'^  Build: #\\d+ '))   # or a regular expression
    b.send('x')
    assert b.wait_end() == 'reset'

Load methods: 'link' (0x01000000), 'low' (0x8000, where the firmware puts a
32-bit kernel image), 'high' (0x02000000) or any address: the raw image is
placed there by the emulator's generic loader. 'bios': -bios IMAGE (the
emulator copies it to 0x8000). 'kernel': -kernel ELF (loaded by its program
headers, entered at its ELF entry).

Entry modes: 'emulator' and 'firmware' run the entry shim (tests/shim) on
every core that starts: it installs fault vectors that report a fault and end
the emulator, switches on alignment checking and jumps to the image.
'firmware' enters the image as the board's firmware does, register for
register (r0 = 0, r1 = 0xC42, r2 = 0x100): in non-secure HYP mode where the
core has it, with what the firmware leaves alone as hard as the architecture
allows at reset (shared.HARD_HYP: HYP's traps all set, the physical timer
closed to PL1, the performance monitors and debug registers trapped, the
non-secure SCTLR with the MMU on and CP15BEN, ITD, SED, WXN, UWXN, EE and
TE each the wrong way, the virtual timer enabled and due, HSCTLR with both caches off, or its C bit
set with `hsctlr_c=True`; with `poison_hvbar=True` also HVBAR at no memory
and HSCTLR's EE and TE set, exceptions to HYP big-endian Thumb); on the
ARM1176, which has no
HYP mode, in SVC with the MMU and both caches off. 'bare' starts the cores
right at the image, as the emulator alone does.

The BCM2837 boards ('raspi3b', 'raspi3ap') and the BCM2711 ('raspi4b')
start their cores in AArch64 at EL3: an AArch64 stub
(tests/shim/entry_a64.S) enters the shim on every core in AArch32 HYP mode
with r0 = 0, r1 = 0xC42, r2 = 0x100, as the firmware enters a 32-bit
kernel, so 'firmware' is their only entry and raw loads their only load
methods.

Secondary cores ('raspi2b' and the AArch64 boards have four): 'enter'
(default) lets every core enter the image in the same mode, core 0 last;
'hold' keeps cores 1 to 3 waiting in the shim, as the real firmware keeps
them to itself.

Pins: what GPIO 14 and 15 carry when the image starts (shared.PIN_FUNCTIONS):
'alt0' (the PL011), 'alt5' (the mini UART, with the AUX block on) or
'input' (nothing: the loader routes them). By default the shim routes them
as the board's firmware does under 'firmware' entry and leaves them alone
otherwise, as the emulator does.

Console: 'uart0' is the PL011 on stdio, 'uart1' the mini UART (the
emulator's second serial port) on stdio and the PL011 into a file,
`other_serial_output`, which is where the shim's fault reports then go. By
default the UART the loader will take with those pins; `console_uart` is
how the loader will describe it to the kernel.
"""

import ctypes
import functools
import json
import os
import re
import select
import shutil
import signal
import socket
import struct
import subprocess
import tempfile
import threading
import time
import tty

import arm_build
import emulator
import serial_send
from shared import (BOARD_PER_CPU, LINK_ADDRESS, MACHINES, PIN_FUNCTIONS,
                    SERIAL_BOOT_WAITING)

QEMU = os.environ.get('KELVARINE_QEMU', 'qemu-system-arm')
QEMU_AARCH64 = os.environ.get('KELVARINE_QEMU_AARCH64', 'qemu-system-aarch64')

LOAD_ADDRESSES = {'link': LINK_ADDRESS, 'low': 0x8000, 'high': 0x02000000,
                  'bios': 0x8000}
RAW_LOADS = ('link', 'low', 'high')
ENTRIES = ('emulator', 'firmware', 'bare')
CONSOLES = ('uart0', 'uart1')

# The shim's place: near the top of the ARM memory of every board (the
# BCM2835 boards give the ARM 0x1C000000 bytes), far above where the loader
# allocates; the AArch64 stub follows it. Boot cases must keep
# [SHIM_ADDRESS, SHIM_ADDRESS + SHIM_SPAN) clear of anything they place.
SHIM_ADDRESS = 0x1BF00000
SHIM_SPAN = 0x2000
SHIM_MAX_SIZE = 0x1000
A64_STUB_ADDRESS = SHIM_ADDRESS + SHIM_MAX_SIZE
SHIM_MAGIC = 0x4D48534B
A64_STUB_MAGIC = 0x3436414B
SHIM_FIRMWARE_ENTRY = 1 << 0
SHIM_HOLD_SECONDARIES = 1 << 1
SHIM_PINS = {'alt0': 1 << 2, 'alt5': 1 << 3, 'input': 0}
SHIM_HSCTLR_C = 1 << 4
SHIM_POISON_HVBAR = 1 << 5
SHIM_FAULT_EXIT = 70
SHIM_FAULT_PREFIX = 'SHIM: '

DEFAULT_TIMEOUT = 20.0      # whole life of one boot, seconds
DEFAULT_EXPECT_TIMEOUT = 10.0
SEND_TIMEOUT = 60.0         # of one send_files()
MONITOR_ESCAPE = b'\x01'     # Ctrl-A, with monitor_escape
# How long close() waits for the console reader to see the pipe's end.
READER_END_TIMEOUT = 10.0

# The console reader's read; a seam for the harness's own tests.
_console_read = os.read


def _skip(why):
    # Only the tests have pytest: make run and kelvarine-run check the
    # emulator before they boot.
    import pytest
    pytest.skip(why)


class BootFailure(AssertionError):
    """A boot case went wrong; the message carries the console so far."""


class End:
    """How a boot ended: kind is 'reset' (watchdog reset, which ends the
    emulator under -no-reboot), 'exit' (the emulator exited by itself, e.g.
    semihosting, with `code`), 'fault' (the shim reported an exception),
    'timeout' (still running when the time was up; the emulator was killed)
    or 'stopped' (closed by the harness). Compares equal to its kind."""

    KINDS = ('reset', 'exit', 'fault', 'timeout', 'stopped')

    def __init__(self, kind, code=None):
        assert kind in self.KINDS
        self.kind = kind
        self.code = code

    def __eq__(self, other):
        if isinstance(other, End):
            return (self.kind, self.code) == (other.kind, other.code)
        return self.kind == other

    def __hash__(self):
        return hash(self.kind)

    def __repr__(self):
        return self.kind if self.code is None else f'{self.kind}({self.code})'


_prctl = ctypes.CDLL(None, use_errno=True).prctl
_PR_SET_PDEATHSIG = 1


def _die_with_parent():
    """Runs in the child before exec (prctl looked up beforehand, so the
    child allocates nothing): SIGKILL when the thread that started it, the
    test's, goes away."""
    _prctl(_PR_SET_PDEATHSIG, signal.SIGKILL)


def printable(text):
    """Console text made readable in a failure message."""
    return text.replace('\x1b', '\\e')


def elf_entry(path):
    """Entry address of a 32-bit little-endian ELF file."""
    with open(path, 'rb') as f:
        header = f.read(0x1C)
    if header[:4] != b'\x7fELF' or header[4] != 1 or header[5] != 1:
        raise ValueError(f'{path}: not a 32-bit little-endian ELF file')
    return struct.unpack_from('<I', header, 0x18)[0]


class _Qmp:
    """The emulator's QMP socket: commands with their answers, and the
    events (kept in order) for telling a reset from other ends."""

    def __init__(self, path, deadline, alive):
        self._sock = None
        while self._sock is None:
            try:
                s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                s.connect(path)
                self._sock = s
            except (FileNotFoundError, ConnectionRefusedError):
                s.close()
                if not alive() or time.monotonic() > deadline:
                    raise BootFailure('the emulator did not open its '
                                      'QMP socket')
                time.sleep(0.01)
        self._file = self._sock.makefile('rb')
        self._cond = threading.Condition()
        self._answers = []
        self.events = []
        self._closed = False
        self._lock = threading.Lock()
        self._sock.settimeout(max(0.1, deadline - time.monotonic()))
        try:
            json.loads(self._file.readline())       # greeting
        except (OSError, ValueError):
            self._sock.close()
            raise BootFailure('the emulator sent no QMP greeting')
        self._sock.settimeout(None)
        self._thread = threading.Thread(target=self._read, daemon=True)
        self._thread.start()
        self.command('qmp_capabilities')

    def _read(self):
        try:
            for line in self._file:
                message = json.loads(line)
                with self._cond:
                    if 'event' in message:
                        self.events.append(message)
                    else:
                        self._answers.append(message)
                    self._cond.notify_all()
        except (OSError, ValueError):
            pass
        with self._cond:
            self._closed = True
            self._cond.notify_all()

    def command(self, name, timeout=10.0, **arguments):
        with self._lock:
            request = {'execute': name}
            if arguments:
                request['arguments'] = arguments
            try:
                self._sock.sendall(json.dumps(request).encode() + b'\n')
            except OSError:
                raise BootFailure(f'QMP {name}: the emulator has gone')
            deadline = time.monotonic() + timeout
            with self._cond:
                while not self._answers:
                    left = deadline - time.monotonic()
                    if self._closed or left <= 0:
                        raise BootFailure(f'QMP {name}: no answer')
                    self._cond.wait(left)
                answer = self._answers.pop(0)
        if 'error' in answer:
            raise BootFailure(f'QMP {name}: {answer["error"]}')
        return answer['return']

    def wait_closed(self, timeout):
        self._thread.join(timeout)

    def close(self):
        try:
            self._sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self._sock.close()
        self._thread.join(2)


class Boot:
    """One emulator run; see the module documentation."""

    def __init__(self, image, machine='raspi2b', load='link',
                 entry='emulator', secondaries='enter', extra_args=(),
                 timeout=DEFAULT_TIMEOUT, console=None, pins=None,
                 monitor_escape=False, paused=False, hsctlr_c=False,
                 poison_hvbar=False, port=False):
        if machine not in MACHINES:
            raise ValueError(f'unknown machine {machine!r}')
        board = MACHINES[machine]
        if entry not in ENTRIES:
            raise ValueError(f'unknown entry mode {entry!r}')
        if board.aarch64 and (entry != 'firmware' or load in ('bios',
                                                              'kernel')):
            raise ValueError(f'{machine} boots through its AArch64 stub: '
                             f'firmware entry and raw loads only')
        if secondaries not in ('enter', 'hold'):
            raise ValueError(f'unknown secondaries mode {secondaries!r}')
        if secondaries == 'hold' and entry == 'bare':
            raise ValueError('holding secondary cores needs the shim')
        if pins is None:
            pins = board.firmware_pins if entry == 'firmware' else 'input'
        if pins not in PIN_FUNCTIONS:
            raise ValueError(f'unknown pin function {pins!r}')
        if pins != 'input' and entry == 'bare':
            raise ValueError('routing the pins needs the shim')
        if (hsctlr_c or poison_hvbar) and entry != 'firmware':
            raise ValueError('HSCTLR.C and HVBAR are set by the firmware '
                             'entry only')
        if console is None:
            console = 'uart1' if board.takes_mini_uart(pins) else 'uart0'
        if console not in CONSOLES:
            raise ValueError(f'unknown console {console!r}')
        self.image = str(image)
        self.machine = machine
        self.load = load
        self.entry = entry
        self.secondaries = secondaries
        self.pins = pins
        self.hsctlr_c = hsctlr_c
        self.poison_hvbar = poison_hvbar
        self.console = console
        self.extra_args = list(extra_args)
        self.timeout = timeout
        # For a person at the console: the emulator's monitor multiplexed
        # on it (Ctrl-A x ends the emulator), the machine left stopped for
        # a debugger to start it.
        self.monitor_escape = monitor_escape
        self.paused = paused
        # The console also on a pseudo-terminal, the board's serial port
        # for a program on this machine (`port` its device once started).
        self._want_port = port
        self.port = None
        self._port_master = None
        # Who else reads the console as it arrives (a sender, the port).
        self._taps = []
        self._sender = None
        self.args = None
        self._proc = None
        self._reader = None
        self._qmp = None
        self._tmpdir = None
        self._stderr = None
        self._raw = bytearray()
        self._text = ''
        self._cursor = 0
        self._last_output = 0.0
        self._eof = False
        self._cond = threading.Condition()
        self._end = None

    @functools.cached_property
    def console_uart(self):
        """The console UART as the loader will describe it to the kernel
        (for the mini UART the emulator's core clock is asked by a boot of
        its own, when a case wants it)."""
        return emulator.console_for(self.machine, self.pins)

    # -- starting -----------------------------------------------------

    @property
    def entry_address(self):
        """Where the image is entered."""
        if self.load == 'kernel':
            return elf_entry(self.image)
        if isinstance(self.load, int):
            return self.load
        if self.load in LOAD_ADDRESSES:
            return LOAD_ADDRESSES[self.load]
        raise ValueError(f'unknown load method {self.load!r}')

    @property
    def enters_hyp(self):
        """The image is entered in HYP mode (the firmware entry on a core
        that has it)."""
        return self.entry == 'firmware' and MACHINES[self.machine].has_hyp

    @property
    def moves(self):
        """The image does not start at its link address: the loader moves
        it."""
        return self.entry_address != LINK_ADDRESS

    def _image_args(self):
        if self.load == 'bios':
            return ['-bios', self.image]
        if self.load == 'kernel':
            return ['-kernel', self.image]
        address = self.entry_address
        end = address + os.path.getsize(self.image)
        if self.entry != 'bare' and address < SHIM_ADDRESS + SHIM_SPAN \
                and SHIM_ADDRESS < end:
            raise ValueError(f'image [{address:#x}, {end:#x}) overlaps '
                             f'the shim at {SHIM_ADDRESS:#x}')
        loader = f'loader,file={self.image},addr={address:#x},force-raw=on'
        if self.entry == 'bare':
            loader += ',cpu-num=0'
        return ['-device', loader]

    def _start_args(self):
        """Start addresses of the cores beyond what the load method does:
        every core starts in the shim, or on the AArch64 boards in the
        AArch64 stub, which goes on to the shim."""
        board = MACHINES[self.machine]
        if self.entry == 'bare':
            if self.load in ('bios', 'kernel'):
                return []
            return [arg for n in range(1, board.cores) for arg in
                    ('-device', f'loader,addr={self.entry_address:#x},'
                                f'cpu-num={n}')]
        shim = self._patched_shim()
        if not board.aarch64:
            start, file = SHIM_ADDRESS, shim
            args = []
        else:
            start, file = A64_STUB_ADDRESS, self._patched_a64_stub()
            args = ['-device', f'loader,file={shim},addr={SHIM_ADDRESS:#x},'
                               f'force-raw=on']
        args += ['-device', f'loader,file={file},addr={start:#x},'
                            f'force-raw=on,cpu-num=0']
        for n in range(1, board.cores):
            args += ['-device', f'loader,addr={start:#x},cpu-num={n}']
        return args

    def _patched(self, program, magic, name, words):
        """The flat binary of `program` with `words` patched in behind its
        first instruction and magic, written to the boot's directory."""
        data = bytearray(program.bin.read_bytes())
        if len(data) > SHIM_MAX_SIZE:
            raise ValueError(f'{name} outgrew its room')
        if struct.unpack_from('<I', data, 4)[0] != magic:
            raise ValueError(f'{name} lacks its parameter block')
        struct.pack_into(f'<{len(words)}I', data, 8, *words)
        path = os.path.join(self._tmpdir, f'{name}.bin')
        with open(path, 'wb') as f:
            f.write(data)
        return path

    def _patched_shim(self):
        flags = SHIM_PINS[self.pins]
        if self.entry == 'firmware':
            flags |= SHIM_FIRMWARE_ENTRY
        if self.secondaries == 'hold':
            flags |= SHIM_HOLD_SECONDARIES
        if self.hsctlr_c:
            flags |= SHIM_HSCTLR_C
        if self.poison_hvbar:
            flags |= SHIM_POISON_HVBAR
        entering = 0 if self.secondaries == 'hold' \
            else MACHINES[self.machine].cores - 1
        # Target, flags, the fault mark (clear) and the cores beside core 0
        # that enter: core 0 enters once they have.
        return self._patched(arm_build.shim(), SHIM_MAGIC, 'shim',
                             [self.entry_address, flags, 0, entering])

    def _patched_a64_stub(self):
        return self._patched(arm_build.a64_stub(), A64_STUB_MAGIC,
                             'entry-a64', [SHIM_ADDRESS])

    def _serial_args(self):
        stdio = 'mon:stdio' if self.monitor_escape else 'stdio'
        if self.console == 'uart0':
            return ['-serial', stdio]
        return ['-serial', f'file:{self._other_serial_path}',
                '-serial', stdio]

    @property
    def _other_serial_path(self):
        return os.path.join(self._tmpdir, 'other-serial')

    def start(self):
        self._tmpdir = tempfile.mkdtemp(prefix='kelvarine-boot-')
        qmp_path = os.path.join(self._tmpdir, 'qmp.sock')
        qemu = QEMU_AARCH64 if MACHINES[self.machine].aarch64 else QEMU
        if shutil.which(qemu) is None:
            _skip(f'{qemu} not installed')
        missing = emulator.missing_machine(self.machine)
        if missing:
            _skip(missing)
        self.args = [qemu, '-M', self.machine, '-display', 'none',
                     '-monitor', 'none', *self._serial_args(),
                     '-qmp', f'unix:{qmp_path},server=on,wait=on',
                     '-no-reboot', '-S',
                     '-semihosting-config', 'enable=on,target=native',
                     *self._image_args(), *self._start_args(),
                     *self.extra_args]
        self._deadline = time.monotonic() + self.timeout
        self._stderr = open(os.path.join(self._tmpdir, 'stderr'), 'w+b')
        # Its own process group, so that close() reaches all of it.
        self._proc = subprocess.Popen(
            self.args, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
            stderr=self._stderr, process_group=0,
            preexec_fn=_die_with_parent)
        self._last_output = time.monotonic()
        if self._want_port:
            self._open_port()
        self._reader = threading.Thread(target=self._read_console,
                                        daemon=True)
        self._reader.start()
        try:
            # QEMU waits for this connection, and the machine (-S) for the
            # 'cont' behind the QMP handshake, so no event and no output is
            # missed, however quickly the boot ends.
            self._qmp = _Qmp(qmp_path, self._deadline,
                             lambda: self._proc.poll() is None)
            if not self.paused:
                self._qmp.command('cont')
        except BaseException:
            self.close()
            raise
        return self

    def _read_console(self):
        # The pipe stays open until this thread has ended (close()): its
        # descriptor number cannot pass to another boot's pipe meanwhile.
        fd = self._proc.stdout.fileno()
        while True:
            try:
                chunk = _console_read(fd, 4096)
            except OSError:
                chunk = b''
            with self._cond:
                if not chunk:
                    self._eof = True
                    self._cond.notify_all()
                    return
                self._raw += chunk
                self._text += chunk.decode('latin-1').replace('\r', '')
                self._last_output = time.monotonic()
                self._cond.notify_all()
            for tap in list(self._taps):
                tap(chunk)

    # -- console --------------------------------------------------------

    @property
    def output(self):
        """The whole console text so far, carriage returns removed."""
        with self._cond:
            return self._text

    @property
    def raw_output(self):
        with self._cond:
            return bytes(self._raw)

    @property
    def other_serial_output(self):
        """What reached the serial port that is not the console (console
        'uart1' only), as bytes."""
        if self.console == 'uart0' or self._tmpdir is None:
            return b''
        try:
            with open(self._other_serial_path, 'rb') as f:
                return f.read()
        except FileNotFoundError:
            return b''

    @property
    def lines(self):
        """The complete console lines so far."""
        return self.output.split('\n')[:-1]

    def _wait_deadline(self, timeout, default=DEFAULT_EXPECT_TIMEOUT):
        wait = default if timeout is None else timeout
        return min(time.monotonic() + wait, self._deadline)

    def _fail(self, what):
        raise BootFailure(self.describe(what))

    def describe(self, what):
        """A failure message with the console text and the emulator's."""
        stderr = ''
        if self._stderr is not None and not self._stderr.closed:
            self._stderr.seek(0)
            stderr = ''.join(
                line for line in self._stderr.read().decode(
                    errors='replace').splitlines(keepends=True)
                if 'QEMU waiting for connection' not in line)
        other = self.other_serial_output
        other = (f'--- other serial port:\n'
                 f'{printable(other.decode("latin-1"))}\n' if other else '')
        return (f'{what}\n'
                f'--- boot: {self.machine}, load {self.load}, '
                f'entry {self.entry}, image {self.image}\n'
                f'--- console:\n{printable(self.output)}\n{other}'
                f'--- emulator: {" ".join(self.args or [])}\n{stderr}')

    def _shim_fault(self):
        """The shim's fault report once complete (the emulator ends right
        after it), else None. The shim reports on the PL011, which is not
        the console under console 'uart1'."""
        text = self._text
        if self.console != 'uart0':
            text = self.other_serial_output.decode('latin-1').replace('\r', '')
        i = text.find(SHIM_FAULT_PREFIX)
        if i < 0:
            return None
        end = text.find('\n', i)
        if end < 0:
            return text[i:] if self._eof else None
        return text[i:end]

    def _find(self, pattern, partial=False):
        """(start, end, result) of the next match at or behind the cursor.
        A regular expression is searched in the complete lines only, unless
        `partial`: a match in a line still arriving could stop short."""
        if isinstance(pattern, re.Pattern):
            end = len(self._text) if partial else self._text.rfind('\n') + 1
            m = pattern.search(self._text, self._cursor, end)
            return m and (m.start(), m.end(), m)
        pos = self._cursor
        while True:
            nl = self._text.find('\n', pos)
            if nl < 0:
                return None
            if self._text[pos:nl] == pattern:
                return pos, nl + 1, self._text[pos:nl]
            pos = nl + 1

    def _wait_for(self, found, what, timeout):
        """Waits until found() (called under the lock) returns something."""
        deadline = self._wait_deadline(timeout)
        with self._cond:
            while True:
                result = found()
                if result is not None:
                    return result
                fault = self._shim_fault()
                if fault:
                    self._fail(f'{what}: the shim reported a fault: {fault}')
                if self._eof:
                    self._fail(f'{what}: the emulator ended '
                               f'({self._ended()!r})')
                left = deadline - time.monotonic()
                if left <= 0:
                    self._fail(f'{what}: timed out')
                self._cond.wait(left)

    def expect(self, pattern, timeout=None, partial=False):
        """Waits for the next console line equal to `pattern` (a str), or
        for the next match of a compiled regular expression (searched in
        multi-line mode, in complete lines unless `partial`), behind the
        previous match. Returns the line or the match object; fails the test
        on a timeout, an emulator end or a shim fault report."""
        if isinstance(pattern, re.Pattern):
            pattern = re.compile(pattern.pattern, pattern.flags | re.M)

        def found():
            hit = self._find(pattern, partial)
            if hit is None:
                return None
            self._cursor = hit[1]
            return hit[2]
        return self._wait_for(found, f'expecting {printable(repr(pattern))}',
                              timeout)

    def expect_lines(self, lines, timeout=None):
        """Waits for `lines`, directly one after the other (the first one
        anywhere behind the previous match). Each is a str, equal to the
        whole line, or a compiled regular expression matching all of it.
        A line that arrives and differs fails at once."""
        lines = list(lines)

        def same(line, expected):
            if isinstance(expected, re.Pattern):
                return expected.fullmatch(line) is not None
            return line == expected

        def first(pos):
            while True:
                nl = self._text.find('\n', pos)
                if nl < 0:
                    return None
                if same(self._text[pos:nl], lines[0]):
                    return pos
                pos = nl + 1

        def found():
            start = first(self._cursor)
            if start is None:
                return None
            text = self._text[start:].split('\n')[:-1]   # complete lines
            for i, expected in enumerate(lines[1:], 1):
                if i >= len(text):
                    return None
                if not same(text[i], expected):
                    self._fail(f'expecting {printable(repr(expected))} '
                               f'after {printable(repr(text[i - 1]))}, got '
                               f'{printable(repr(text[i]))}')
            matched = text[:len(lines)]
            self._cursor = start + sum(len(l) + 1 for l in matched)
            return matched
        return self._wait_for(found, f'expecting lines '
                              f'{printable(repr(lines))}', timeout)

    def settle(self, quiet=0.5, timeout=None):
        """Waits until the console has been silent for `quiet` seconds (or
        the emulator ended); fails if it never is within the timeout."""
        deadline = self._wait_deadline(timeout)
        with self._cond:
            while not self._eof:
                silent_until = self._last_output + quiet
                now = time.monotonic()
                if now >= silent_until:
                    return
                if now >= deadline:
                    self._fail('the console did not fall silent')
                self._cond.wait(min(silent_until, deadline) - now)

    def send(self, keys):
        """Types `keys` (str or bytes) on the console."""
        if isinstance(keys, str):
            keys = keys.encode('latin-1')
        try:
            self._proc.stdin.write(keys)
            self._proc.stdin.flush()
        except (BrokenPipeError, ValueError):
            self._fail(f'sending {keys!r}: the emulator has gone')

    @property
    def running(self):
        return self._proc is not None and self._proc.poll() is None

    # -- serial boot --------------------------------------------------------

    def send_files(self, files, fault=None, timeout=None, progress=None,
                   wait=True):
        """Sends `files` with lrzsz's sb through the console, as a
        terminal program on the board's line does: once the loader's serial
        boot waits (its wait line, behind the previous match; `wait=False`
        sends at once), what the console brings goes to sb as well, what sb
        sends to the console, with `fault` (serial_send.Fault) on the way.
        Returns when sb has ended (serial_send.Result); the console is read
        on as before. `progress`: a file for sb's messages (else they are
        in the result). sb ends with the emulator (close())."""
        if wait:
            self.expect(SERIAL_BOOT_WAITING, timeout)
        sender = serial_send.Sender(files, self._send_data, fault, progress)
        self._taps.append(sender.feed)
        self._sender = sender
        if not self.running:
            sender.stop()           # the emulator ended before
        try:
            return sender.run(SEND_TIMEOUT if timeout is None else timeout)
        finally:
            self._sender = None
            self._taps.remove(sender.feed)

    def _send_data(self, data):
        """Types `data` as it is: where the emulator's monitor shares the
        console, its escape (Ctrl-A, which is also YMODEM's SOH) doubled."""
        if self.monitor_escape:
            data = data.replace(MONITOR_ESCAPE, MONITOR_ESCAPE * 2)
        self.send(data)

    def _open_port(self):
        """The pseudo-terminal of `port`: what the console brings is
        written to its master side (dropped while no one reads the port, as
        a line drops it), what the master side reads goes to the console."""
        master, slave = os.openpty()
        # Raw until a program sets the port as it needs: no echo of the
        # console back into it.
        tty.setraw(slave)
        self.port = os.ttyname(slave)
        self._port_slave = slave
        self._port_master = master
        os.set_blocking(master, False)

        def to_port(chunk):
            try:
                os.write(master, chunk)
            except OSError:
                pass
        self._taps.append(to_port)
        self._port_thread = threading.Thread(target=self._from_port,
                                             daemon=True)
        self._port_thread.start()

    def _from_port(self):
        master = self._port_master
        while self.running:
            if not select.select([master], [], [], 0.1)[0]:
                continue
            try:
                keys = os.read(master, 4096)
            except OSError:
                continue
            try:
                self._proc.stdin.write(keys)
                self._proc.stdin.flush()
            except (BrokenPipeError, ValueError):
                return

    # -- memory ---------------------------------------------------------

    def read_memory(self, address, size):
        """`size` bytes of emulated physical memory at `address`."""
        path = os.path.join(self._tmpdir, f'mem-{address:x}-{size:x}')
        self._qmp.command('pmemsave', val=address, size=size, filename=path)
        with open(path, 'rb') as f:
            data = f.read()
        os.unlink(path)
        return data

    def read_word(self, address):
        return struct.unpack('<I', self.read_memory(address, 4))[0]

    def cpu_states(self):
        """(program counter, CPSR) of every core, core 0 first."""
        regs = self.monitor('info registers -a')
        pcs = re.findall(r'R15=([0-9a-f]{8})', regs)
        psrs = re.findall(r'PSR=([0-9a-f]{8})', regs)
        return [(int(pc, 16), int(psr, 16)) for pc, psr in zip(pcs, psrs)]

    def monitor(self, command):
        """A human-monitor command ('info registers', 'xp /4wx 0x8000', ...);
        returns its text."""
        return self._qmp.command('human-monitor-command',
                                 **{'command-line': command})

    # -- the end --------------------------------------------------------

    def _ended(self):
        """How the emulator ended, once its console has closed."""
        try:
            self._proc.wait(2)
        except subprocess.TimeoutExpired:
            return 'console closed, emulator still running'
        return self._classify_end()

    def _classify_end(self):
        if self._end is not None:
            return self._end
        code = self._proc.poll()
        if self._shim_fault():
            return End('fault', code)
        self._qmp.wait_closed(2)
        if any(e['event'] == 'SHUTDOWN'
               and e.get('data', {}).get('reason') == 'guest-reset'
               for e in self._qmp.events):
            return End('reset')
        return End('exit', code)

    def wait_end(self, timeout=None):
        """Waits until the emulator ends by itself and returns how (End);
        a boot still running at the timeout is killed: End('timeout')."""
        deadline = self._wait_deadline(timeout, default=self.timeout)
        try:
            self._proc.wait(max(0.0, deadline - time.monotonic()))
        except subprocess.TimeoutExpired:
            self._kill()
            self._end = End('timeout')
            return self._end
        self._reader.join(2)
        self._end = self._classify_end()
        return self._end

    def expect_end(self, expected='reset', timeout=None):
        """wait_end() that fails the test unless the boot ended as
        `expected` (a kind, or an End with its code)."""
        end = self.wait_end(timeout)
        if end != expected:
            self._fail(f'expected the boot to end with {expected!r}, '
                       f'it ended with {end!r}')
        return end

    def expect_reset(self, timeout=None):
        return self.expect_end('reset', timeout)

    def reboot_on_key(self):
        """The end of every fatal path, once its prompt has been seen: no
        reset before a key, then the key, "Rebooting.", an empty line and
        the board's reset."""
        self.settle(0.3)
        assert 'Rebooting.' not in self.output, self.describe(
            'rebooted without a key press')
        self.send('x')
        self.expect_lines(['Rebooting.', ''])
        self.expect_reset()

    def _kill(self):
        if self._proc is not None and self._proc.poll() is None:
            try:
                os.killpg(self._proc.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            self._proc.wait()

    def close(self):
        """Stops the emulator (if still running) and cleans up. Idempotent.
        The console reader ends at the pipe's end of file once the emulator
        is gone; one that does not is a fault of the harness (BootFailure),
        and its pipe is then left open rather than handed on."""
        if self._proc is not None:
            if self._proc.poll() is None:
                self._kill()
                if self._end is None:
                    self._end = End('stopped')
            pipes = [self._proc.stdin]
            stuck = False
            if self._reader is not None:
                self._reader.join(READER_END_TIMEOUT)
                stuck = self._reader.is_alive()
            if not stuck:
                pipes.append(self._proc.stdout)
            for pipe in pipes:
                try:
                    pipe.close()
                except OSError:
                    pass
            if stuck:
                message = self.describe('harness: the console reader did '
                                        'not end with the emulator')
                self._cleanup()
                raise BootFailure(message)
        self._cleanup()

    def _cleanup(self):
        sender = self._sender
        if sender is not None:
            # Its line has gone: sb would wait for answers until its own
            # timeouts.
            sender.stop()
        if self._port_master is not None:
            # The emulator is gone: the thread ends within its poll, and
            # only then are the descriptors free for another boot's use.
            self._taps.clear()
            self._port_thread.join()
            os.close(self._port_master)
            os.close(self._port_slave)
            self._port_master = None
        if self._qmp is not None:
            self._qmp.close()
            self._qmp = None
        if self._stderr is not None:
            self._stderr.close()
        if self._tmpdir is not None:
            shutil.rmtree(self._tmpdir, ignore_errors=True)
            self._tmpdir = None

    def __enter__(self):
        if self._proc is None:
            self.start()
        return self

    def __exit__(self, *exc):
        self.close()


# -- boot case parameters --------------------------------------------------

def config_id(cfg):
    load = cfg['load']
    load = f'{load:#x}' if isinstance(load, int) else load
    return f'{cfg["machine"]}-{load}-{cfg["entry"]}'


def can_boot(machine, load, entry):
    """Whether the harness can boot the machine so (the AArch64 boards only
    with firmware entry and raw loads)."""
    return not MACHINES[machine].aarch64 or (
        entry == 'firmware' and load not in ('bios', 'kernel'))


def configs(machines=BOARD_PER_CPU, loads=RAW_LOADS,
            entries=('emulator', 'firmware'), **fixed):
    """A parametrize mark giving each case a `cfg` dict (machine, load,
    entry and `fixed`) for every combination the machine can boot; use as
    boot(image, **cfg)."""
    cases = [dict(machine=m, load=l, entry=e, **fixed)
             for m in machines for l in loads for e in entries
             if can_boot(m, l, e)]
    import pytest
    return pytest.mark.parametrize('cfg', cases, ids=map(config_id, cases))


def __getattr__(name):
    # The tests' mark of every boot configuration, made when they ask for it
    # (make run and kelvarine-run have no pytest).
    if name == 'all_configs':
        return configs()
    raise AttributeError(name)

"""Boots a boot image on an emulated board with the console on this
terminal (`make run`, `make debug`, and installed as `kelvarine-run`).

    run_image.py [--machine BOARD] [--debug PORT] [--timeout SECONDS]
                 [--send FILE] IMAGE | --demo

The image is entered as the board's firmware enters a 32-bit kernel: at
0x8000, in HYP mode (SVC on the ARM1176), the other cores held back; the
BCM2837 and BCM2711 boards, whose cores start in AArch64, go through the
AArch64 entry stub of tests/shim. Keys typed here reach the console (a key
answers the prompt of a fatal path); Ctrl-A x or Ctrl-C ends the emulator,
Ctrl-A c switches to its monitor. The board's reset ends the run, and so
does the fatal path's prompt when standard input is no terminal (no one
could answer it). --timeout ends the run after that many seconds.

--demo boots the demo image (tests/boot/demo.py) and says whether its
kernel's checks passed. --debug PORT starts the machine stopped before its
first instruction, with the gdb stub on 127.0.0.1:PORT (`make gdb`).
--send FILE sends FILE with lrzsz's sb (YMODEM) through the console once
the image's serial boot waits for one ("-serialboot"), and the console goes
on (`make run SEND=`).

    run_image.py --check-stub PORT [--symbols LOADER_ELF]

exits 0 if a gdb stub of a board whose cores start in AArch32 listens on
127.0.0.1:PORT. Without a stub it says to start `make debug` first, for a
board whose cores start in AArch64 it says why gdb cannot follow the loader
there and what comes nearest; both exit 1.

Exit status 0 when the loader entered the kernel ("  Starting kernel ..."),
however the run then ended; 1 when it did not (its fatal path, a CPU
exception, the emulator ended or the time up before), the emulator could
not run the board or (--demo) the kernel's checks failed; 2 when the image
or the board was refused. With --send the kernel is the one of the image
sent: 0 when its loader entered it, 1 when the image's own kernel was
entered instead. The last line says how the run ended. A signal
(SIGTERM, SIGHUP, SIGINT) ends the emulator too; the run then exits with
128 and the signal's number. No run leaves its temporary folders behind.
"""

import argparse
import dataclasses
import os
import pathlib
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import termios
import threading
import time
import tty

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
sys.path.insert(0, str(HERE.parent / 'common'))

import boot_harness             # noqa: E402
import emulator                 # noqa: E402
import serial_send              # noqa: E402
from shared import (LINK_ADDRESS, MACHINES, MiB, PLAIN_PROMPT,  # noqa: E402
                    SERIAL_BOOT_STARTING, SERIAL_BOOT_WAITING)

LOAD = 'low'                    # 0x8000, where the firmware puts the image
LONG = 10 ** 7                  # seconds: a person ends the run
POLL = 0.05
PASSED = 'Kernel: all checks passed'
CTRL_C = b'\x03'
DEBUG_PORT = 1234

ENTERED, FAILED, REFUSED = 0, 1, 2

# The loader's last line before the kernel's, and the first of a CPU
# exception report (or of the one line of an exception before the console).
STARTING = re.compile(r'^  Starting kernel \S+ at [0-9a-f]{8}$', re.M)
EXCEPTION = re.compile(r'^CPU exception(?: before the console)?: .*$', re.M)
# The serial boot's lines: it waits for an image, the received one runs.
WAITING_FOR_ONE = re.compile(SERIAL_BOOT_WAITING.pattern, re.M)
HANDED_OVER = re.compile(SERIAL_BOOT_STARTING.pattern, re.M)
# Ends of a run that the emulator does not tell itself.
QUIT_KEY, NO_TERMINAL, TIME_UP = 'quit-key', 'no-terminal', 'time-up'


@dataclasses.dataclass
class Kit:
    """Where the run finds the image tool, and how its user names an image
    and a board (the source tree's make targets, or the installed
    kelvarine-run)."""
    mkimage: pathlib.Path
    usage: str = 'make run IMAGE=FILE MACHINE=BOARD'
    image_word: str = 'IMAGE='
    machine_word: str = 'MACHINE='
    send_word: str = 'SEND='
    gdb: str = 'make gdb'           # with {port}
    symbols: str = None             # the loader ELF for gdb
    demo: bool = True


def tree_kit():
    import images           # the source tree's build outputs
    return Kit(images.MKIMAGE)


def say(text):
    print(f'[run] {text}', flush=True)


def boards():
    return ', '.join(MACHINES)


def refuse(kit, text):
    say(f'{text}\n[run] boards: {boards()}; {kit.usage}')
    return REFUSED


def mib(size):
    return f'{size / MiB:.1f} MiB'


def too_large(image, machine):
    """Why the emulated `machine` cannot hold `image`, or None: the loader
    runs it from its link address in the first RAM block, and the emulator
    loads it at 0x8000, below the entry shim."""
    ram_end = MACHINES[machine].ram[0][1]
    room = min(ram_end - LINK_ADDRESS,
               boot_harness.SHIM_ADDRESS - boot_harness.LOAD_ADDRESSES[LOAD])
    size = image.stat().st_size
    if size <= room:
        return None
    return (f'{mib(size)}; the emulated {machine} has {ram_end // MiB} MiB of '
            f'RAM in its first block and boots images of {mib(room)} at most '
            f'(loaded at 0x8000 below the entry shim at '
            f'{boot_harness.SHIM_ADDRESS:#x}, run from {LINK_ADDRESS:#010x})')


def not_a_boot_image(kit, word, image):
    """Why `image` (named `word`) is no boot image, or None."""
    if not image.is_file():
        return f'{word}: no such file'
    r = subprocess.run([str(kit.mkimage), '-q', '--verify', str(image)],
                       capture_output=True, text=True)
    if r.returncode != 0:
        text = (r.stdout + r.stderr).strip().replace('\n', '\n[run]   ')
        return f'{word}: not a boot image (kelvarine-mkimage --verify):' \
               f'\n[run]   {text}'
    return None


def image_problem(kit, image, machine):
    """Why `image` cannot boot on `machine`, or None."""
    word = f'{kit.image_word}{image}'
    problem = not_a_boot_image(kit, word, image)
    if problem:
        return problem
    big = too_large(image, machine)
    return f'{word}: {big}' if big else None


def listening(port):
    """The socket inode of what listens on 127.0.0.1:PORT, from the
    kernel's socket table (connecting would take the gdb stub's one
    connection), or None."""
    want = f'0100007F:{port:04X}'
    with open('/proc/net/tcp') as f:
        rows = [line.split() for line in f.readlines()[1:]]
    return next((r[9] for r in rows if r[1] == want and r[3] == '0A'), None)


def stub_machine(inode):
    """The -M machine of the emulator holding the socket `inode`, or None
    where no process of ours holds it."""
    target = f'socket:[{inode}]'
    for pid in filter(str.isdigit, os.listdir('/proc')):
        try:
            fds = os.listdir(f'/proc/{pid}/fd')
            if not any(os.readlink(f'/proc/{pid}/fd/{fd}') == target
                       for fd in fds):
                continue
            args = pathlib.Path(f'/proc/{pid}/cmdline').read_bytes().split(b'\0')
        except OSError:
            continue
        if b'-M' in args[:-1]:
            return args[args.index(b'-M') + 1].decode()
    return None


def port_free(port):
    with socket.socket() as s:
        try:
            s.bind(('127.0.0.1', port))
        except OSError:
            return False
    return True


def aarch64_gdb_note(machine, port, symbols):
    """What gdb can do on a board whose cores start in AArch64: the
    emulator's stub describes them as AArch64 cores whatever state they
    run in, so gdb reads the loader's AArch32 registers wrongly; the
    machine's breakpoints and single steps work, and the monitor shows the
    true registers."""
    return (
        f'the {machine}\'s cores start in AArch64, and the emulator\'s gdb '
        f'stub shows them to gdb as AArch64 cores even while they run the '
        f'32-bit loader: gdb would read wrong registers ("Remote \'g\' packet '
        f'reply is too long"), so it cannot follow the loader there.\n'
        f'[run] Nearest: the same image on the raspi2b (MACHINE=raspi2b, a '
        f'Cortex-A7: the same loader code), or on the {machine} breakpoints '
        f'by the loader\'s symbols, single steps and the true registers from '
        f'the monitor:\n'
        f'[run]   gdb-multiarch -ex "set architecture aarch64" '
        f'-ex "target remote 127.0.0.1:{port}" '
        f'-ex "add-symbol-file {symbols}"\n'
        f'[run]   (gdb) break -qualified startup\n'
        f'[run]   (gdb) continue\n'
        f'[run]   (gdb) monitor info registers     # R15: where the loader is\n'
        f'[run]   (gdb) stepi')


# -- the run ------------------------------------------------------------------

# The signals that end a run as Ctrl-C does, its emulator and folders with it.
HANDLED = (signal.SIGTERM, signal.SIGHUP, signal.SIGINT)


class Ended(Exception):
    """A signal ended the run."""

    def __init__(self, signum):
        super().__init__(signal.Signals(signum).name)
        self.signum = signum


def end_by_signal(signum, frame):
    raise Ended(signum)


class Console:
    """This terminal as the board's console: keys one by one, unechoed,
    Ctrl-C a key of the run's own (it ends the emulator) rather than a
    signal; put back as it was by restore()."""

    def __init__(self):
        self.fd = sys.stdin.fileno()
        self.terminal = os.isatty(self.fd)
        self.quit = threading.Event()
        self._saved = termios.tcgetattr(self.fd) if self.terminal else None

    def take(self):
        if self._saved:
            tty.setcbreak(self.fd)
            mode = termios.tcgetattr(self.fd)
            mode[tty.LFLAG] &= ~termios.ISIG
            termios.tcsetattr(self.fd, termios.TCSADRAIN, mode)

    def restore(self):
        if self._saved:
            termios.tcsetattr(self.fd, termios.TCSADRAIN, self._saved)

    def forward_keys(self, boot):
        """Copies what is typed here to the console until input ends or
        Ctrl-C is typed."""
        while boot.running:
            try:
                keys = os.read(self.fd, 64)
            except OSError:
                return
            if not keys:
                return
            keys, ctrl_c, _ = keys.partition(CTRL_C)
            try:
                if keys:
                    boot.send(keys)
            except AssertionError:
                return
            if ctrl_c and self.terminal:
                self.quit.set()
                return


def plain(text):
    return text.replace('\x1b[1m', '').replace('\x1b[m', '')


def prompt_shown(text):
    return f'\n{PLAIN_PROMPT}\n' in plain(text)


def show(boot, console, deadline, to_terminal):
    """Copies the console here until the emulator ends, the quit key is
    typed, the time is up or, without a terminal to answer it, the fatal
    path's prompt appears; returns which of the last three ended it, or
    None."""
    shown = 0
    ending = None
    while boot.running and ending is None:
        text = boot.output
        sys.stdout.write(text[shown:] if to_terminal else plain(text[shown:]))
        sys.stdout.flush()
        shown = len(text)
        if console.quit.is_set():
            ending = QUIT_KEY
        elif time.monotonic() > deadline:
            ending = TIME_UP
        elif not console.terminal and prompt_shown(text):
            ending = NO_TERMINAL
        else:
            time.sleep(POLL)
    if ending is None:
        boot.wait_end(timeout=5)
    rest = boot.output[shown:]
    sys.stdout.write(rest if to_terminal else plain(rest))
    if boot.output and not boot.output.endswith('\n'):
        sys.stdout.write('\n')
    sys.stdout.flush()
    return ending


class Sending:
    """The send of --send, in a thread beside the console: sb started once
    the loader's serial boot waits, its progress on stderr; then what to
    say of it (note())."""

    def __init__(self, boot, word, path):
        self._boot = boot
        self._word = word
        self._path = path
        self._said = None
        self._thread = threading.Thread(target=self._send, daemon=True)
        self._thread.start()

    def _send(self):
        boot = self._boot
        try:
            result = boot.send_files([self._path], timeout=LONG,
                                     progress=sys.stderr)
        except AssertionError:      # the emulator ended
            result = None
        if result and result.status == 0:
            self._said = 'sent'
        elif not WAITING_FOR_ONE.search(boot.output):
            self._said = ('not sent, the image did not wait for one (no '
                          '"-serialboot" on its loader command line)')
        elif result and boot.running:
            self._said = f'not sent, sb ended with status {result.status}'
        else:
            self._said = 'not sent whole, the run ended during the send'

    def note(self):
        """What became of the send, once the emulator has ended (and sb
        with it)."""
        self._thread.join(5)
        return f'{self._word}: {self._said or "sb did not end"}'


def boot_here(kit, image, machine, debug_port, timeout, console, send=None,
              sent=None):
    """Runs the emulator on `image` until the run ends, with `send` (named
    `sent`) sent when the serial boot waits; returns the console text and
    how the run ended: one of the endings above or the harness's End."""
    extra = ['-gdb', f'tcp:127.0.0.1:{debug_port}'] if debug_port else []
    boot = boot_harness.Boot(image, machine=machine, load=LOAD,
                             entry='firmware', secondaries='hold',
                             extra_args=extra, timeout=LONG,
                             monitor_escape=True,
                             paused=debug_port is not None)
    sending = None
    try:
        boot.start()
        if debug_port:
            say(f'stopped at the first instruction, gdb stub on '
                f'127.0.0.1:{debug_port}; in another terminal: '
                f'{kit.gdb.format(port=debug_port)}')
        console.take()
        threading.Thread(target=console.forward_keys, args=(boot,),
                         daemon=True).start()
        sending = send and Sending(boot, sent, send)
        deadline = time.monotonic() + (timeout or LONG)
        ending = show(boot, console, deadline, sys.stdout.isatty())
        return boot.output, ending or boot.wait_end(timeout=5)
    finally:
        # No signal between the emulator's end and the cleanup.
        signal.pthread_sigmask(signal.SIG_BLOCK, HANDLED)
        console.restore()
        boot.close()
        signal.pthread_sigmask(signal.SIG_UNBLOCK, HANDLED)
        if sending:
            say(sending.note())


def fatal_message(text):
    """The fatal path's message: its "fatal: " line (behind which some
    stops dump their lists), else the last line before its prompt."""
    lines = plain(text).split('\n')
    before = [l.strip() for l in lines[:lines.index(PLAIN_PROMPT)] if l.strip()]
    fatal = [l for l in before if l.startswith('fatal: ')]
    return (fatal or before or ['?'])[-1]


def how_it_ended(ending, timeout):
    if ending == QUIT_KEY:
        return 'the run was ended by Ctrl-C'
    if ending == TIME_UP:
        return f'the time was up ({timeout:g} s)'
    if ending == 'reset':
        return 'the board reset'
    if ending == 'fault':
        return 'the CPU faulted (see the report above)'
    if ending == 'exit' and ending.code == 0:
        return 'the emulator was ended'
    return f'the emulator ended ({ending!r})'


def verdict(text, ending, timeout, demo, sent=None):
    """The run's last line and exit status. With `sent` (how the user named
    the image sent) the run is judged by the received image's loader, on
    the console behind the line that starts it; the kernel of the image
    booted entered instead is no success."""
    loader = 'the loader'
    if sent:
        handed = HANDED_OVER.search(text)
        if handed:
            text, loader = text[handed.end():], "the sent image's loader"
        elif STARTING.search(text):
            say(f'the loader entered the kernel of the image booted, not '
                f'that of {sent}; then {how_it_ended(ending, timeout)}')
            return FAILED
    if STARTING.search(text):
        how = f'{loader} entered the kernel; then ' + how_it_ended(ending,
                                                                   timeout)
        status = ENTERED
        if demo:
            passed = PASSED in text.split('\n')
            how += '; ' + ('all kernel checks passed' if passed
                           else 'kernel checks FAILED')
            status = ENTERED if passed else FAILED
    elif EXCEPTION.search(plain(text)):
        how = (f'{loader} stopped on a CPU exception '
               f'({EXCEPTION.search(plain(text))[0]})')
        status = FAILED
    elif prompt_shown(text):
        how = f'{loader} stopped on its fatal path ({fatal_message(text)})'
        if ending == NO_TERMINAL:
            how += '; no terminal to answer its prompt, the run ends here'
        status = FAILED
    else:
        how = (how_it_ended(ending, timeout)
               + f' before {loader} entered the kernel')
        status = FAILED
    say(how)
    return status


def demo_image(directory):
    import demo
    return demo.demo_image(directory)


def run(kit, args):
    machine = args.machine
    if machine not in MACHINES:
        return refuse(kit, f'{kit.machine_word}{machine}: no emulated board')
    missing = emulator.missing_machine(machine)
    if missing:
        say(missing)
        return FAILED
    if not kit.mkimage.exists():
        say(f'{kit.mkimage} is not built; run "make host arm" first')
        return FAILED
    if not args.demo:
        problem = image_problem(kit, args.image, machine)
        if problem:
            return refuse(kit, problem)
    sent = args.send and f'{kit.send_word}{args.send}'
    if args.send:
        # The loader checks the size against its RAM map itself.
        problem = not_a_boot_image(kit, sent, args.send)
        if problem:
            return refuse(kit, problem)
        if shutil.which(serial_send.SB) is None:
            say(f'{sent}: sb not found; install lrzsz (tools/install-deps '
                f'does)')
            return FAILED
    if args.debug and not port_free(args.debug):
        say(f'port {args.debug} is taken (another make debug?); end it, or '
            f'choose another with DEBUG_PORT=')
        return FAILED
    console = Console()
    with tempfile.TemporaryDirectory(prefix='kelvarine-run-') as d:
        image = demo_image(d) if args.demo else args.image
        say(f'booting {image.name if args.demo else image} on an emulated '
            f'{machine}: image at 0x8000, firmware-style entry; Ctrl-A x '
            f'ends the emulator')
        symbols = args.symbols or kit.symbols
        if args.debug and MACHINES[machine].aarch64 and symbols:
            say(aarch64_gdb_note(machine, args.debug, symbols))
        text, ending = boot_here(kit, image, machine, args.debug, args.timeout,
                                 console, args.send, sent)
    return verdict(text, ending, args.timeout, args.demo, sent)


def check_stub(port, symbols):
    inode = listening(port)
    if inode is None:
        say(f'no gdb stub on 127.0.0.1:{port}: start "make debug" (with the '
            f'same DEBUG_PORT) in another terminal first')
        return FAILED
    machine = stub_machine(inode)
    if machine in MACHINES and MACHINES[machine].aarch64:
        say(aarch64_gdb_note(machine, port, symbols))
        return FAILED
    return 0


def parse(argv, kit):
    parser = argparse.ArgumentParser(description=__doc__.split('\n\n')[0])
    parser.add_argument('image', nargs='?', type=pathlib.Path)
    parser.add_argument('--demo', action='store_true',
                        help='boot the demo image')
    parser.add_argument('--machine', default='raspi2b',
                        help=f'the emulated board: {boards()}')
    parser.add_argument('--debug', type=int, nargs='?', const=DEBUG_PORT,
                        metavar='PORT',
                        help='stop before the first instruction for gdb, '
                             f'its stub on PORT (default {DEBUG_PORT})')
    parser.add_argument('--timeout', type=float, metavar='SECONDS',
                        help='end the run after SECONDS')
    parser.add_argument('--send', type=pathlib.Path, metavar='FILE',
                        help='send FILE by YMODEM when the serial boot waits')
    parser.add_argument('--check-stub', type=int, metavar='PORT',
                        help='whether gdb can follow the loader on the '
                             'board whose stub listens on PORT')
    parser.add_argument('--symbols', metavar='LOADER_ELF',
                        help='the loader ELF gdb reads its symbols from')
    args = parser.parse_args(argv)
    if args.demo and not kit.demo:
        parser.error('--demo: the demo image is the source tree\'s')
    if args.check_stub is None and args.demo == (args.image is not None):
        parser.error('an IMAGE or --demo' if kit.demo else 'an IMAGE')
    if args.timeout is not None and args.timeout <= 0:
        parser.error(f'--timeout {args.timeout:g}: a number of seconds above 0')
    return args


def main(argv=None, kit=None):
    kit = kit or tree_kit()
    args = parse(argv, kit)
    if args.check_stub:
        return check_stub(args.check_stub,
                          args.symbols or kit.symbols or 'LOADER_ELF')
    for signum in HANDLED:
        signal.signal(signum, end_by_signal)
    try:
        return run(kit, args)
    except (Ended, KeyboardInterrupt) as e:
        signum = e.signum if isinstance(e, Ended) else signal.SIGINT
        say(f'the run was ended by {signal.Signals(signum).name}')
        return 128 + signum


if __name__ == '__main__':
    sys.exit(main())

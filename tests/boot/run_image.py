"""Boots a boot image on an emulated board with the console on this
terminal (`make run`, `make debug`).

    run_image.py [--machine BOARD] [--debug PORT] [--send FILE] IMAGE | --demo

The image is entered as the board's firmware enters a 32-bit kernel: at
0x8000, in HYP mode (SVC on the ARM1176), the other cores held back; the
BCM2837 and BCM2711 boards, whose cores start in AArch64, go through the
AArch64 entry stub of tests/shim. Keys typed here reach the console (a key
answers the prompt of a fatal path); Ctrl-A x ends the emulator, Ctrl-A c
switches to its monitor. The board's reset ends the run.

--demo boots the demo image (tests/boot/demo.py) and says whether its
kernel's checks passed. --debug PORT starts the machine stopped before its
first instruction, with the gdb stub on 127.0.0.1:PORT (`make gdb`).
--send FILE sends FILE with lrzsz's sb (YMODEM) through the console once
the image's serial boot waits for one ("-serialboot"), and the console goes
on (`make run SEND=`).

    run_image.py --check-stub PORT

exits 0 if a gdb stub listens on 127.0.0.1:PORT, else says to start
`make debug` first and exits 1.

Exit status 0 when the board reset or the emulator was ended by hand, 1
when the image or the board was refused, the boot faulted or (--demo) the
kernel's checks failed.
"""

import argparse
import os
import pathlib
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
import images                   # noqa: E402
from shared import MACHINES, SERIAL_BOOT_WAITING  # noqa: E402

LOAD = 'low'                    # 0x8000, where the firmware puts the image
LONG = 10 ** 7                  # seconds: a person ends the run
POLL = 0.05
PASSED = 'Kernel: all checks passed'


def say(text):
    print(f'[run] {text}', flush=True)


def boards():
    return ', '.join(MACHINES)


def refuse(text):
    say(f'{text}\n[run] boards: {boards()}; '
        f'make run IMAGE=FILE MACHINE=BOARD')
    return 1


def image_problem(image, variable='IMAGE'):
    """Why `image` is no boot image, or None."""
    if not image.is_file():
        return f'{variable}={image}: no such file'
    r = subprocess.run([str(images.MKIMAGE), '-q', '--verify', str(image)],
                       capture_output=True, text=True)
    if r.returncode != 0:
        text = (r.stdout + r.stderr).strip().replace('\n', '\n[run]   ')
        return f'{variable}={image}: not a boot image (kelvarine-mkimage ' \
               f'--verify):\n[run]   {text}'
    return None


def listening(port):
    """Whether something listens on 127.0.0.1:PORT, from the kernel's
    socket table: connecting would take the gdb stub's one connection."""
    want = f'0100007F:{port:04X}'
    with open('/proc/net/tcp') as f:
        rows = [line.split() for line in f.readlines()[1:]]
    return any(r[1] == want and r[3] == '0A' for r in rows)


def port_free(port):
    with socket.socket() as s:
        try:
            s.bind(('127.0.0.1', port))
        except OSError:
            return False
    return True


def forward_keys(boot, fd):
    """Copies what is typed here to the console until input ends."""
    while boot.running:
        try:
            keys = os.read(fd, 64)
        except OSError:
            return
        if not keys:
            return
        try:
            boot.send(keys)
        except AssertionError:
            return


def plain(text, terminal):
    """The console text; off a terminal without its bold prompt's codes."""
    return text if terminal else text.replace('\x1b[1m', '').replace('\x1b[m', '')


def show(boot, terminal):
    """Copies the console here until the emulator ends."""
    shown = 0
    while True:
        text = boot.output
        if len(text) > shown:
            sys.stdout.write(plain(text[shown:], terminal))
            sys.stdout.flush()
            shown = len(text)
        if not boot.running:
            rest = boot.output[shown:]
            sys.stdout.write(plain(rest, terminal))
            if boot.output and not boot.output.endswith('\n'):
                sys.stdout.write('\n')
            sys.stdout.flush()
            return
        time.sleep(POLL)


def send_when_asked(boot, send, said):
    """Sends `send` with sb once the loader's serial boot waits (its
    progress on stderr); appends to `said` what to say of it at the end."""
    try:
        result = boot.send_files([send], timeout=LONG, progress=sys.stderr)
    except AssertionError:
        if not SERIAL_BOOT_WAITING.search(boot.output):
            said.append(f'SEND={send}: not sent, the image did not wait for '
                        f'one (no "-serialboot" on its loader command line)')
        return
    said.append(f'SEND={send}: ' + ('sent' if result.status == 0 else
                                    f'sb ended with status {result.status}'))


def boot_here(image, machine, debug_port=None, send=None):
    """Runs the emulator on `image` until it ends; returns the console text
    and how it ended (boot_harness.End)."""
    extra = ['-gdb', f'tcp:127.0.0.1:{debug_port}'] if debug_port else []
    boot = boot_harness.Boot(image, machine=machine, load=LOAD,
                             entry='firmware', secondaries='hold',
                             extra_args=extra, timeout=LONG,
                             monitor_escape=True,
                             paused=debug_port is not None)
    fd = sys.stdin.fileno()
    saved = termios.tcgetattr(fd) if os.isatty(fd) else None
    try:
        boot.start()
        if debug_port:
            say(f'stopped at the first instruction, gdb stub on '
                f'127.0.0.1:{debug_port}; in another terminal: make gdb')
        if saved:
            # Keys one by one, unechoed; Ctrl-C still ends the run.
            tty.setcbreak(fd)
        threading.Thread(target=forward_keys, args=(boot, fd),
                         daemon=True).start()
        said = []
        if send:
            sending = threading.Thread(target=send_when_asked,
                                       args=(boot, send, said), daemon=True)
            sending.start()
        show(boot, sys.stdout.isatty())
        if send:
            sending.join(5)
            for text in said:
                say(text)
        end = boot.wait_end(timeout=5)
        return boot.output, end
    finally:
        if saved:
            termios.tcsetattr(fd, termios.TCSADRAIN, saved)
        boot.close()


def demo_image(directory):
    import demo
    return demo.demo_image(directory)


def run(image, machine, debug_port, demo, send=None):
    if machine not in MACHINES:
        return refuse(f'MACHINE={machine}: no emulated board')
    missing = emulator.missing_machine(machine)
    if missing:
        say(missing)
        return 1
    for tool in (images.MKIMAGE, images.LOADER_ELF):
        if not tool.exists():
            say(f'{tool} is not built; run "make host arm" first')
            return 1
    if not demo:
        problem = image_problem(image)
        if problem:
            return refuse(problem)
    if send:
        problem = image_problem(send, 'SEND')
        if problem:
            return refuse(problem)
    if debug_port and not port_free(debug_port):
        say(f'port {debug_port} is taken (another make debug?); end it, or '
            f'choose another with DEBUG_PORT=')
        return 1
    with tempfile.TemporaryDirectory(prefix='kelvarine-run-') as d:
        if demo:
            image = demo_image(d)
        say(f'booting {image.name if demo else image} on an emulated '
            f'{machine}: image at 0x8000, firmware-style entry; Ctrl-A x '
            f'ends the emulator')
        try:
            text, end = boot_here(image, machine, debug_port, send)
        except ValueError as e:
            return refuse(f'IMAGE={image}: {e}')
    return verdict(text, end, demo)


def verdict(text, end, demo):
    if end == 'reset':
        how = 'the board reset'
    elif end == 'fault':
        how = 'the CPU faulted (see the report above)'
    elif end == 'exit' and end.code == 0:
        how = 'the emulator was ended'
    else:
        how = f'the emulator ended ({end!r})'
    ok = end in ('reset', 'exit') and end.code in (None, 0)
    if demo:
        passed = PASSED in text.split('\n')
        how += '; ' + ('all kernel checks passed' if passed
                       else 'kernel checks FAILED')
        ok = ok and passed
    say(how)
    return 0 if ok else 1


def check_stub(port):
    if listening(port):
        return 0
    say(f'no gdb stub on 127.0.0.1:{port}: start "make debug" (with the '
        f'same DEBUG_PORT) in another terminal first')
    return 1


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n\n')[0])
    parser.add_argument('image', nargs='?', type=pathlib.Path)
    parser.add_argument('--demo', action='store_true',
                        help='boot the demo image')
    parser.add_argument('--machine', default='raspi2b',
                        help=f'the emulated board: {boards()}')
    parser.add_argument('--debug', type=int, metavar='PORT',
                        help='stop before the first instruction for gdb')
    parser.add_argument('--send', type=pathlib.Path, metavar='FILE',
                        help='send FILE by YMODEM when the serial boot waits')
    parser.add_argument('--check-stub', type=int, metavar='PORT',
                        help='whether a gdb stub listens on PORT')
    args = parser.parse_args()
    if args.check_stub:
        return check_stub(args.check_stub)
    if args.demo == (args.image is not None):
        parser.error('an IMAGE or --demo')
    return run(args.image, args.machine, args.debug, args.demo, args.send)


if __name__ == '__main__':
    sys.exit(main())

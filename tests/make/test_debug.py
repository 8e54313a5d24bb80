"""make debug and the debugger: the emulator waits before the machine's
first instruction (the entry as the firmware's, as make run has it),
gdb-multiarch with the loader's symbols stops in it, a breakpoint on
startup is hit after the loader has moved itself to its link address, and
the console shows the boot once the debugger lets it go; a taken port and
a make gdb without make debug are told, not waited for."""

import os
import re
import signal
import socket
import subprocess
import time

from build_paths import LOADER_ELF, REPO, clean_env, own_lines
from shared import BANNER, LINK_ADDRESS

FIRMWARE_LOAD = 0x8000      # where the firmware puts a 32-bit image
# Where the boot harness's entry shim lies: the firmware's part.
SHIM_ADDRESS = 0x1BF00000
TIMEOUT = 60


def free_port():
    with socket.socket() as s:
        s.bind(('127.0.0.1', 0))
        return s.getsockname()[1]


def listening(port):
    """Whether a socket listens on the loopback port (the kernel's table:
    connecting would take the stub's one connection)."""
    want = f'0100007F:{port:04X}'
    lines = open('/proc/net/tcp').read().splitlines()[1:]
    return any(f[1] == want and f[3] == '0A' for f in map(str.split, lines))


def wait_for_stub(port, emulator):
    deadline = time.monotonic() + TIMEOUT
    while not listening(port):
        assert emulator.poll() is None, 'the emulator ended before its stub listened'
        assert time.monotonic() < deadline, 'the emulator opened no debugger port'
        time.sleep(0.05)


def test_make_debug_stops_at_the_first_instruction_for_gdb(tmp_path, demo_image):
    port = free_port()
    console = open(tmp_path / 'console', 'w+')
    emulator = subprocess.Popen(
        ['make', '-s', '-C', str(REPO), 'debug', f'IMAGE={demo_image}',
         f'DEBUG_PORT={port}'], stdin=subprocess.PIPE, stdout=console,
        stderr=subprocess.STDOUT, env=clean_env(), start_new_session=True)
    try:
        wait_for_stub(port, emulator)
        gdb = subprocess.run(
            ['gdb-multiarch', '-q', '-nx', '-batch', str(LOADER_ELF),
             '-ex', f'target remote 127.0.0.1:{port}',
             '-ex', 'info registers pc',
             '-ex', f'break *{FIRMWARE_LOAD:#x}', '-ex', 'continue',
             '-ex', 'delete', '-ex', 'break -qualified startup', '-ex', 'continue',
             '-ex', 'info registers pc', '-ex', 'info source',
             '-ex', 'delete', '-ex', 'continue'],
            cwd=REPO, capture_output=True, text=True, timeout=TIMEOUT)
        emulator.wait(timeout=TIMEOUT)
    finally:
        if emulator.poll() is None:
            os.killpg(emulator.pid, signal.SIGKILL)
            emulator.wait()
    out = gdb.stdout
    pcs = [int(v, 16) for v in re.findall(r'^pc +(0x[0-9a-f]+)', out, re.M)]
    # Before the machine's first instruction, then in the loader at its
    # link address, in startup.cc found by its path in the source tree.
    assert len(pcs) == 2, out + gdb.stderr
    assert pcs[0] == SHIM_ADDRESS, out
    assert f'Breakpoint 1, {FIRMWARE_LOAD:#010x} in' in out, out
    assert re.search(r'Breakpoint 2, startup \(', out), out
    assert LINK_ADDRESS <= pcs[1] < LINK_ADDRESS + 0x100000, out
    assert 'Current source file is ./server/src/startup.cc' in out, out
    assert 'Located in ' + str(REPO / 'server/src/startup.cc') in out, out
    # Let go, the boot runs to the kernel, which resets the board: the
    # emulator ends (-no-reboot).
    console.seek(0)
    text = console.read()
    assert BANNER in text and 'Kernel: all checks passed' in text, text
    # The build's output went to its log; the stop is said once the port
    # is the emulator's.
    lines = own_lines(text)
    assert lines[0].startswith(f'[run] booting {demo_image} on an emulated '
                               'raspi2b'), text
    assert lines[1] == (f'[run] stopped at the first instruction, gdb stub on '
                        f'127.0.0.1:{port}; in another terminal: make gdb')


def make(*args):
    return subprocess.run(['make', '-s', '-C', str(REPO), *args],
                          stdin=subprocess.DEVNULL, capture_output=True,
                          text=True, env=clean_env(), timeout=TIMEOUT)


def test_make_debug_on_a_taken_port_says_so_before_anything_stops(demo_image):
    with socket.socket() as taken:
        taken.bind(('127.0.0.1', 0))
        taken.listen()
        port = taken.getsockname()[1]
        r = make('debug', f'IMAGE={demo_image}', f'DEBUG_PORT={port}')
    assert r.returncode != 0
    assert own_lines(r.stdout)[0] == (
        f'[run] port {port} is taken (another make debug?); end it, or '
        'choose another with DEBUG_PORT='), r.stdout
    assert 'stopped' not in r.stdout


def test_make_gdb_without_make_debug_says_to_start_it():
    port = free_port()
    r = make('gdb', f'DEBUG_PORT={port}')
    assert r.returncode != 0
    assert own_lines(r.stdout)[0] == (
        f'[run] no gdb stub on 127.0.0.1:{port}: start "make debug" (with the '
        'same DEBUG_PORT) in another terminal first'), r.stdout + r.stderr
    # Neither the build's lines nor gdb's own attempt ("...: Connection
    # refused.", or "Connection timed out." after its wait).
    assert 'Built target' not in r.stdout
    assert 'Connection' not in r.stdout + r.stderr


def start_debug(tmp_path, image, machine, port):
    console = open(tmp_path / 'console', 'w+')
    emulator = subprocess.Popen(
        ['make', '-s', '-C', str(REPO), 'debug', f'IMAGE={image}',
         f'MACHINE={machine}', f'DEBUG_PORT={port}'], stdin=subprocess.PIPE,
        stdout=console, stderr=subprocess.STDOUT, env=clean_env(),
        start_new_session=True)
    wait_for_stub(port, emulator)
    return emulator, console


def startup_address():
    nm = subprocess.run(['arm-none-eabi-nm', str(LOADER_ELF)],
                        capture_output=True, text=True, check=True).stdout
    return int(re.search(r'^([0-9a-f]{8}) T _Z7startupPKc$', nm, re.M)[1], 16)


def next_instruction(address):
    """The address of the instruction behind the one at `address` (2 or 4
    bytes on: the loader's once-run code is Thumb)."""
    listing = subprocess.run(
        ['arm-none-eabi-objdump', '-d', f'--start-address={address:#x}',
         f'--stop-address={address + 8:#x}', str(LOADER_ELF)],
        capture_output=True, text=True, check=True).stdout
    at = [int(a, 16) for a in re.findall(r'^ *([0-9a-f]+):\t', listing, re.M)]
    assert at[0] == address, listing
    return at[1]


def test_on_an_aarch64_board_make_gdb_says_why_and_its_recipe_works(
        tmp_path, demo_image):
    port = free_port()
    emulator, console = start_debug(tmp_path, demo_image, 'raspi3b', port)
    try:
        r = make('gdb', f'DEBUG_PORT={port}')
        assert r.returncode != 0
        said = own_lines(r.stdout)
        assert said[0].startswith(
            "[run] the raspi3b's cores start in AArch64, and the emulator's "
            "gdb stub shows them to gdb as AArch64 cores even while they run "
            "the 32-bit loader"), r.stdout + r.stderr
        assert said[1].startswith('[run] Nearest: the same image on the '
                                  'raspi2b'), r.stdout
        # gdb itself did not start: no prompt, no "not being run".
        assert 'not being run' not in r.stdout + r.stderr
        # The recipe as said: symbols, a breakpoint at startup, the true
        # registers and a step through the monitor.
        recipe = re.search(r'^\[run\]   gdb-multiarch (.*)$', r.stdout, re.M)[1]
        gdb_args = [a for a in re.findall(r'-ex "([^"]*)"', recipe)]
        assert gdb_args == ['set architecture aarch64',
                            f'target remote 127.0.0.1:{port}',
                            f'add-symbol-file {LOADER_ELF.relative_to(REPO)}']
        steps = re.findall(r'^\[run\]   \(gdb\) (\S.*?)(?:  +#.*)?$', r.stdout,
                           re.M)
        assert steps == ['break -qualified startup', 'continue',
                         'monitor info registers', 'stepi']
        ex = [a for c in gdb_args + steps + ['monitor info registers', 'kill']
              for a in ('-ex', c)]
        # The monitor answers on gdb's error output.
        gdb = subprocess.run(['gdb-multiarch', '-q', '-nx', '-batch', *ex],
                             cwd=REPO, capture_output=True, text=True,
                             timeout=TIMEOUT)
        said = gdb.stdout + gdb.stderr
        pcs = [int(v, 16) for v in re.findall(r'R15=([0-9a-f]{8})', said)]
        at = startup_address()
        # At startup, then one instruction on, in HYP mode.
        assert pcs == [at, next_instruction(at)], said
        assert 'hyp32' in said
    finally:
        if emulator.poll() is None:
            os.killpg(emulator.pid, signal.SIGKILL)
            emulator.wait()
    console.seek(0)
    # make debug said it too, from the start.
    assert "[run] the raspi3b's cores start in AArch64" in console.read()

"""The serial boot from this machine: `make send` (kelvarine-send) run on a
terminal, as the README writes it, against the emulated board's console on
a pseudo-terminal, its quit keys typed on that terminal; an image that
fails --verify is not sent; `make run SEND=` sends through the emulated
console itself, its status 0 only where the image sent was booted."""

import fcntl
import os
import re
import select
import struct
import subprocess
import sys
import termios
import time

import pytest

from build_paths import LOADER_ELF, MKIMAGE, REPO, clean_env, own_lines
from processes import wait_or_kill
from shared import BANNER, SERIAL_BOOT, SERIAL_BOOT_STARTING

sys.path.insert(0, str(REPO / 'tests' / 'boot'))
import boot_harness             # noqa: E402

TIMEOUT = 120
PASSED = 'Kernel: all checks passed'
RECEIVER_WAITING = ('  Serial boot: waiting for an image by YMODEM; this '
                    'image carries no modules')


def receiver(out):
    r = subprocess.run([MKIMAGE, '-q', '-o', out, '--loader', LOADER_ELF,
                        '--cmdline', '-serialboot'],
                       capture_output=True, text=True, timeout=60)
    assert r.returncode == 0, r.stderr
    return out


class Terminal:
    """A command on a terminal of its own (a pseudo-terminal, its
    controlling one), as a person runs it."""

    def __init__(self, *cmd):
        self.master, slave = os.openpty()
        # A terminal of 24 lines of 80 columns, as a person's has a size.
        fcntl.ioctl(self.master, termios.TIOCSWINSZ,
                    struct.pack('HHHH', 24, 80, 0, 0))
        self.proc = subprocess.Popen(
            cmd, stdin=slave, stdout=slave, stderr=slave, env=clean_env(),
            start_new_session=True,
            preexec_fn=lambda: fcntl.ioctl(0, termios.TIOCSCTTY, 0))
        os.close(slave)
        self.out = b''

    @property
    def text(self):
        return self.out.decode('latin-1').replace('\r', '')

    def _read(self, until):
        while time.monotonic() < until:
            if not select.select([self.master], [], [], 0.1)[0]:
                if self.proc.poll() is not None:
                    return
                continue
            try:
                data = os.read(self.master, 4096)
            except OSError:         # the terminal's last user has gone
                return
            if not data:
                return
            self.out += data
            yield

    def wait_for(self, text, timeout=TIMEOUT):
        for _ in self._read(time.monotonic() + timeout):
            if text in self.text:
                return
        assert text in self.text, self.text

    def type(self, keys):
        os.write(self.master, keys)

    def end(self):
        wait_or_kill(self.proc, TIMEOUT)
        for _ in self._read(time.monotonic() + 1):
            pass
        os.close(self.master)
        return self.proc.returncode


@pytest.mark.parametrize('quit_key', [b'\x01x', b'\x03'],
                         ids=['ctrl-a-x', 'ctrl-c'])
def test_make_send_boots_the_image_sent_and_shows_its_console(
        demo_image, tmp_path, quit_key):
    card = receiver(tmp_path / 'receiver.img')
    with boot_harness.Boot(card, machine='raspi2b', load='low',
                           entry='firmware', secondaries='hold',
                           timeout=TIMEOUT, port=True) as b:
        b.expect(RECEIVER_WAITING)
        term = Terminal('make', '-s', '-C', str(REPO), 'send',
                        f'IMAGE={demo_image}', f'PORT={b.port}')
        term.wait_for(PASSED + '\n')
        # The board's console there, as here.
        b.expect(SERIAL_BOOT_STARTING)
        b.expect(PASSED)
        term.type(quit_key)
        assert term.end() == 0, term.text
    lines = own_lines(term.text)
    assert lines[0] == (f'[send] sending {demo_image} to {b.port} by YMODEM '
                        '(sb); the board must wait for it ("-serialboot")')
    assert '[send] sent' in lines
    assert '[send] the console follows; Ctrl-A x or Ctrl-C ends it' in lines
    assert 'Transfer complete' in term.text
    shown = lines[lines.index('[send] the console follows; Ctrl-A x or '
                              'Ctrl-C ends it') + 1:]
    assert BANNER in shown and PASSED in shown
    assert lines[-1] == '[send] console ended' or \
        lines[-2:] == ['[send] console ended', ''], lines[-3:]


def test_an_image_that_fails_verify_is_not_sent(tmp_path):
    port = tmp_path / 'port'
    port.write_bytes(b'')
    r = subprocess.run(['make', '-s', '-C', str(REPO), 'send',
                        'IMAGE=/etc/passwd', f'PORT={port}'],
                       capture_output=True, text=True, env=clean_env(),
                       timeout=TIMEOUT, stdin=subprocess.DEVNULL)
    assert r.returncode != 0
    assert ('[send] /etc/passwd: not sent, kelvarine-mkimage --verify '
            'refuses it:') in r.stderr.split('\n'), r.stderr
    assert port.read_bytes() == b''


def make_run(*args):
    r = subprocess.run(['make', '-s', '-C', str(REPO), 'run', *args],
                       capture_output=True, text=True, env=clean_env(),
                       timeout=TIMEOUT, stdin=subprocess.DEVNULL)
    lines = own_lines(r.stdout.replace('\r', ''))
    ours = [line for line in lines if line.startswith('[run] ')]
    return r, lines, ours


def test_make_run_sends_the_image_when_the_card_waits(demo_image, tmp_path):
    card = receiver(tmp_path / 'receiver.img')
    folder = tmp_path / 'my builds'
    folder.mkdir()
    sent = folder / 'boot.img'
    sent.write_bytes(demo_image.read_bytes())
    r, lines, ours = make_run(f'IMAGE={card}', f'SEND={sent}',
                              'MACHINE=raspi3b')
    assert r.returncode == 0, r.stdout + r.stderr
    assert RECEIVER_WAITING in lines
    assert any(SERIAL_BOOT_STARTING.fullmatch(line) for line in lines)
    assert lines.count(BANNER) == 2 and PASSED in lines, r.stdout
    # The send said, then the run judged by the image sent.
    assert ours[-2:] == [f'[run] SEND={sent}: sent',
                         "[run] the sent image's loader entered the kernel; "
                         "then the board reset"], r.stdout
    # sb's progress on stderr.
    assert 'Transfer complete' in r.stderr


def test_make_run_with_a_send_the_image_never_waited_for_fails(demo_image):
    # The demo image has no "-serialboot": its own kernel is entered.
    r, lines, ours = make_run(f'IMAGE={demo_image}', f'SEND={demo_image}')
    assert r.returncode != 0 and re.search(
        r'^make: \*\*\* \[\S+ run\] Error 1$', r.stderr, re.M), r.stderr
    assert PASSED in lines and SERIAL_BOOT not in r.stdout, r.stdout
    assert ours[-2:] == [
        f'[run] SEND={demo_image}: not sent, the image did not wait for one '
        '(no "-serialboot" on its loader command line)',
        '[run] the loader entered the kernel of the image booted, not that of '
        f'SEND={demo_image}; then the board reset'], r.stdout


def test_picocoms_own_send_command_boots_the_image(demo_image, tmp_path):
    # The README's picocom line, its send key (Ctrl-A Ctrl-S) and its quit
    # key (Ctrl-A Ctrl-X) typed on the terminal it runs on.
    card = receiver(tmp_path / 'receiver.img')
    with boot_harness.Boot(card, machine='raspi2b', load='low',
                           entry='firmware', secondaries='hold',
                           timeout=TIMEOUT, port=True) as b:
        b.expect(RECEIVER_WAITING)
        term = Terminal('picocom', '-b', '115200', '--send-cmd', 'sb -vv -k',
                        b.port)
        term.wait_for('Terminal ready')
        term.type(b'\x01\x13')
        term.wait_for('file:')
        term.type(str(demo_image).encode() + b'\r')
        b.expect(SERIAL_BOOT_STARTING)
        b.expect(PASSED)
        term.wait_for(PASSED)
        term.type(b'\x01\x18')
        assert term.end() == 0, term.text
    assert 'Transfer complete' in term.text

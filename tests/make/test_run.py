"""make run: an image of one's own (IMAGE=, a path with blanks as well) on
any emulated board (MACHINE=), the console on stdio with the emulator's
monitor escape, keys answering the loader, the board's reset ending the run;
a status and a last line that tell whether the loader entered the kernel;
without a terminal the fatal path's prompt ends the run; Ctrl-C, TIMEOUT=
and a signal end it quietly and leave no temporary folder; a wrong IMAGE=
or MACHINE= refused with the list of boards."""

import fcntl
import os
import pathlib
import re
import shutil
import signal
import subprocess
import tempfile
import termios
import threading
import time

import pytest

from build_paths import (BUILD, FAULTS_LOADER_ELF, LOADER_ELF, MKIMAGE,
                         PAYLOADS, REPO, clean_env, own_lines)
from processes import wait_or_kill
from shared import BANNER, MACHINES, MiB, PLAIN_PROMPT, WAITING

TIMEOUT = 60
PASSED = 'Kernel: all checks passed'
ENTERED = '[run] the loader entered the kernel; then the board reset'
# The loader's message where the verifier's sigma0 stands in for a kernel.
NO_KIP = 'could not find kernel info page, maybe your kernel is too old'


def make_error(status):
    """make's line for a run that exited with `status`."""
    return re.compile(rf'^make: \*\*\* \[\S+ run\] Error {status}$', re.M)


class Run:
    """`make -s run ...` (or another command) with its standard input and
    output as pipes, or, with `terminal`, on a terminal of its own (a pty
    that is its controlling terminal, as a person's shell gives it)."""

    def __init__(self, *args, terminal=False, command=None, env=None):
        cmd = command or ['make', '-s', '-C', str(REPO), 'run', *args]
        env = env or clean_env()
        if terminal:
            self._fd, tty = os.openpty()

            def controlling_terminal():
                os.setsid()
                fcntl.ioctl(0, termios.TIOCSCTTY, 0)
            self.proc = subprocess.Popen(cmd, stdin=tty, stdout=tty,
                                         stderr=tty, env=env,
                                         preexec_fn=controlling_terminal)
            os.close(tty)
            self._write = lambda keys: os.write(self._fd, keys)
        else:
            self.proc = subprocess.Popen(
                cmd, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                stderr=subprocess.STDOUT, env=env, start_new_session=True)
            self._fd = self.proc.stdout.fileno()

            def write(keys):
                self.proc.stdin.write(keys)
                self.proc.stdin.flush()
            self._write = write
        self.out = b''
        self._cond = threading.Condition()
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()

    def _read(self):
        while True:
            try:
                chunk = os.read(self._fd, 4096)
            except OSError:         # the pty's end: EIO
                chunk = b''
            with self._cond:
                if not chunk:
                    self._cond.notify_all()
                    return
                self.out += chunk
                self._cond.notify_all()

    @property
    def text(self):
        return self.out.decode('latin-1').replace('\r', '')

    @property
    def lines(self):
        return own_lines(self.text)

    def wait_for(self, text):
        deadline = time.monotonic() + TIMEOUT
        with self._cond:
            while text not in self.text:
                left = deadline - time.monotonic()
                assert left > 0 and self.proc.poll() is None, self.text
                self._cond.wait(left)

    def send(self, keys):
        self._write(keys)

    def end(self):
        """The exit status and the run's last line (make's own line of a
        failed recipe comes behind it)."""
        wait_or_kill(self.proc, TIMEOUT)
        # Everything the run wrote, up to the pipe's end.
        self._reader.join(TIMEOUT)
        ours = [l for l in self.lines if l.startswith('[run] ')]
        return self.proc.returncode, ours[-1] if ours else None


def image(out, kernel, *extra, loader=LOADER_ELF):
    r = subprocess.run([MKIMAGE, '-q', '-o', out, '--loader', loader,
                        '--module', f'kernel={kernel}', *extra],
                       capture_output=True, text=True, timeout=60)
    assert r.returncode == 0, r.stderr
    return out


@pytest.fixture
def tmpdir_env():
    """An environment whose temporary folder is empty, to be looked into
    once the run has ended; short, for the emulator's socket path."""
    tmp = pathlib.Path(tempfile.mkdtemp(prefix='kr-'))
    yield tmp, clean_env(TMPDIR=str(tmp))
    shutil.rmtree(tmp)


@pytest.fixture
def waiting_image(tmp_path):
    """An image whose loader waits for a key before its banner."""
    return image(tmp_path / 'wait.img', PAYLOADS / 'kernel-demo.elf',
                 '--cmdline', '-wait')


@pytest.mark.parametrize('machine', MACHINES)
def test_an_image_boots_on_every_emulated_board(demo_image, machine):
    run = Run(f'IMAGE={demo_image}', f'MACHINE={machine}')
    status, last = run.end()
    assert run.lines[0] == (f'[run] booting {demo_image} on an emulated '
                            f'{machine}: image at 0x8000, firmware-style '
                            'entry; Ctrl-A x ends the emulator'), run.text
    assert BANNER in run.lines and PASSED in run.lines, run.text
    assert (status, last) == (0, ENTERED), run.text


def test_without_an_image_the_demo_boots_and_its_checks_are_judged():
    run = Run()
    status, last = run.end()
    assert (status, last) == (0, ENTERED + '; all kernel checks passed'), \
        run.text
    # The build's own output went to the log.
    assert 'Built target' not in run.text
    assert 'Built target' in (BUILD / 'build.log').read_text()


def test_an_image_in_a_folder_with_blanks_boots(tmp_path, demo_image):
    folder = tmp_path / "my dir's"
    folder.mkdir()
    (folder / 'a demo.img').write_bytes(demo_image.read_bytes())
    run = Run(f'IMAGE={folder / "a demo.img"}', 'MACHINE=raspi0')
    assert run.end() == (0, ENTERED), run.text
    assert 'usage:' not in run.text


def test_a_key_on_the_terminal_answers_the_loaders_prompt(tmp_path):
    # sigma0 has no KIP: the loader stops where it looks for the kernel's.
    run = Run(f'IMAGE={image(tmp_path / "no-kip.img", PAYLOADS / "sigma0.elf")}',
              terminal=True)
    run.wait_for(PLAIN_PROMPT)
    run.send(b'x')
    status, last = run.end()
    assert 'Rebooting.' in run.lines, run.text
    # The board reset, after the loader's fatal path: a failed run.
    assert last == f'[run] the loader stopped on its fatal path ({NO_KIP})'
    assert status != 0 and make_error(1).search(run.text), run.text


def test_without_a_terminal_the_fatal_prompt_ends_the_run(tmp_path, tmpdir_env):
    tmp, env = tmpdir_env
    no_kip = image(tmp_path / 'no-kip.img', PAYLOADS / 'sigma0.elf')
    run = Run(f'IMAGE={no_kip}', env=env)
    run.proc.stdin.close()              # as a script's /dev/null
    status, last = run.end()
    assert last == (f'[run] the loader stopped on its fatal path ({NO_KIP}); '
                    'no terminal to answer its prompt, the run ends here')
    assert 'Rebooting.' not in run.lines
    assert status != 0 and make_error(1).search(run.text), run.text
    assert os.listdir(tmp) == []


def test_a_cpu_exception_is_a_failed_run(tmp_path):
    faults = image(tmp_path / 'faults.img', PAYLOADS / 'kernel-demo.elf',
                   '--cmdline', '-fault=undef', '--unchecked',
                   loader=FAULTS_LOADER_ELF)
    run = Run(f'IMAGE={faults}', 'MACHINE=raspi3ap')
    run.proc.stdin.close()
    status, last = run.end()
    assert re.fullmatch(r'\[run\] the loader stopped on a CPU exception \(CPU '
                        r'exception: undefined instruction at 0x[0-9a-f]{8}\)',
                        last), run.text
    assert status != 0 and make_error(1).search(run.text), run.text


def test_ctrl_a_x_before_the_kernel_is_a_failed_run(waiting_image):
    run = Run(f'IMAGE={waiting_image}', 'MACHINE=raspi3b')
    run.wait_for(WAITING)
    run.send(b'\x01x')
    status, last = run.end()
    assert last == ('[run] the emulator was ended before the loader entered '
                    'the kernel'), run.text
    assert status != 0 and make_error(1).search(run.text), run.text
    # Ended before the key the loader waits for: no banner.
    assert 'QEMU: Terminated' in run.text
    assert BANNER not in run.lines


def test_ctrl_c_on_the_terminal_ends_the_run_quietly(waiting_image, tmpdir_env):
    tmp, env = tmpdir_env
    run = Run(f'IMAGE={waiting_image}', terminal=True, env=env)
    run.wait_for(WAITING)
    run.send(b'\x03')
    status, last = run.end()
    assert last == ('[run] the run was ended by Ctrl-C before the loader '
                    'entered the kernel'), run.text
    assert status != 0 and 'Traceback' not in run.text, run.text
    assert os.listdir(tmp) == []


def test_timeout_bounds_a_run(waiting_image, tmpdir_env):
    tmp, env = tmpdir_env
    run = Run(f'IMAGE={waiting_image}', 'TIMEOUT=2', env=env)
    status, last = run.end()
    assert last == ('[run] the time was up (2 s) before the loader entered '
                    'the kernel'), run.text
    assert status != 0 and os.listdir(tmp) == []


def test_a_signal_to_make_ends_the_run_and_its_emulator(waiting_image,
                                                        tmpdir_env):
    # As `timeout` ends what it runs: SIGTERM to make alone.
    tmp, env = tmpdir_env
    run = Run(f'IMAGE={waiting_image}', env=env)
    run.wait_for(WAITING)
    run.proc.send_signal(signal.SIGTERM)
    status, last = run.end()
    assert last == '[run] the run was ended by SIGTERM', run.text
    assert status != 0 and 'Traceback' not in run.text
    assert os.listdir(tmp) == []


@pytest.mark.parametrize('args, refusal', [
    (['MACHINE=raspi9'], '[run] MACHINE=raspi9: no emulated board'),
    (['IMAGE=/etc/passwd'], '[run] IMAGE=/etc/passwd: not a boot image '
                            '(kelvarine-mkimage --verify):'),
    ([f'IMAGE={PAYLOADS / "kernel-demo.elf"}'],
     f'[run] IMAGE={PAYLOADS / "kernel-demo.elf"}: not a boot image '
     '(kelvarine-mkimage --verify):'),
    (['IMAGE=no-such.img'], '[run] IMAGE=no-such.img: no such file'),
    (['SEND=/etc/passwd'], '[run] SEND=/etc/passwd: not a boot image '
                           '(kelvarine-mkimage --verify):'),
])
def test_a_wrong_image_or_board_is_refused_with_the_boards(args, refusal):
    run = Run(*args)
    status, _ = run.end()
    assert status != 0 and make_error(2).search(run.text), run.text
    assert refusal in run.lines, run.text
    assert f'[run] boards: {", ".join(MACHINES)}; make run IMAGE=FILE ' \
           f'MACHINE=BOARD' in run.lines
    assert 'booting' not in run.text


def test_an_elf_file_as_image_is_told_how_to_make_one():
    run = Run(f'IMAGE={PAYLOADS / "kernel-demo.elf"}')
    run.end()
    assert 'an ELF file, which kelvarine-mkimage makes into one: ' \
           'kelvarine-mkimage -o IMAGE --module kernel=FILE ...' in run.text


@pytest.mark.parametrize('machine, ram, room', [
    ('raspi2b', 960, '447.0'),          # the shim's place bounds it
    ('raspi0', 448, '432.0'),           # the RAM from the link address
])
def test_an_image_larger_than_the_board_holds_is_refused_in_mib(
        tmp_path, machine, ram, room):
    data = tmp_path / 'data.bin'
    with open(data, 'wb') as f:
        f.truncate(600 << 20)
    big = image(tmp_path / 'big.img', PAYLOADS / 'kernel-demo.elf',
                '--module', f'other={data}')
    run = Run(f'IMAGE={big}', f'MACHINE={machine}')
    status, _ = run.end()
    assert status != 0 and make_error(2).search(run.text), run.text
    size = f'{big.stat().st_size / MiB:.1f}'
    assert (f'[run] IMAGE={big}: {size} MiB; the emulated {machine} has {ram} '
            f'MiB of RAM in its first block and boots images of {room} MiB at '
            'most (loaded at 0x8000 below the entry shim at 0x1bf00000, run '
            'from 0x01000000)') in run.lines, run.text


def test_a_board_the_emulator_lacks_is_said_with_the_install_step(monkeypatch):
    monkeypatch.setenv('KELVARINE_QEMU_AARCH64', '/bin/false')
    run = Run('MACHINE=raspi3b')
    status, _ = run.end()
    assert status != 0
    assert ('[run] /bin/false has no raspi3b machine: tools/install-deps '
            'installs an emulator that has (QEMU 10 from bookworm-backports), '
            'or name one by KELVARINE_QEMU / KELVARINE_QEMU_AARCH64'
            ) in run.lines, run.text
    assert 'Traceback' not in run.text

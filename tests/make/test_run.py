"""make run: an image of one's own (IMAGE=) on any emulated board
(MACHINE=), the console on stdio with the emulator's monitor escape, keys
answering the loader, the board's reset ending the run; a wrong IMAGE= or
MACHINE= refused with the list of boards."""

import os
import subprocess
import threading
import time

import pytest

from build_paths import BUILD, LOADER_ELF, MKIMAGE, PAYLOADS, REPO, clean_env
from processes import wait_or_kill
from shared import BANNER, MACHINES, PLAIN_PROMPT, WAITING

TIMEOUT = 60
PASSED = 'Kernel: all checks passed'


class Run:
    """`make -s run ...` with its stdin and stdout as pipes."""

    def __init__(self, *args):
        self.proc = subprocess.Popen(
            ['make', '-s', '-C', str(REPO), 'run', *args],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE,
            stderr=subprocess.STDOUT, env=clean_env(), start_new_session=True)
        self.out = b''
        self._cond = threading.Condition()
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()

    def _read(self):
        for chunk in iter(lambda: os.read(self.proc.stdout.fileno(), 4096), b''):
            with self._cond:
                self.out += chunk
                self._cond.notify_all()

    @property
    def text(self):
        return self.out.decode('latin-1').replace('\r', '')

    def wait_for(self, text):
        deadline = time.monotonic() + TIMEOUT
        with self._cond:
            while text not in self.text:
                left = deadline - time.monotonic()
                assert left > 0 and self.proc.poll() is None, self.text
                self._cond.wait(left)

    def send(self, keys):
        self.proc.stdin.write(keys)
        self.proc.stdin.flush()

    def end(self):
        """The exit status and the last line of the run."""
        wait_or_kill(self.proc, TIMEOUT)
        # Everything the run wrote, up to the pipe's end.
        self._reader.join(TIMEOUT)
        return self.proc.returncode, self.text.rstrip('\n').split('\n')[-1]


def image(out, kernel, *extra):
    r = subprocess.run([MKIMAGE, '-q', '-o', out, '--loader', LOADER_ELF,
                        '--module', f'kernel={kernel}', *extra],
                       capture_output=True, text=True, timeout=60)
    assert r.returncode == 0, r.stderr
    return out


@pytest.mark.parametrize('machine', MACHINES)
def test_an_image_boots_on_every_emulated_board(demo_image, machine):
    run = Run(f'IMAGE={demo_image}', f'MACHINE={machine}')
    status, last = run.end()
    lines = run.text.split('\n')
    assert lines[0] == (f'[run] booting {demo_image} on an emulated {machine}: '
                        'image at 0x8000, firmware-style entry; Ctrl-A x ends '
                        'the emulator'), run.text
    assert BANNER in lines and PASSED in lines, run.text
    assert (status, last) == (0, '[run] the board reset'), run.text


def test_without_an_image_the_demo_boots_and_its_checks_are_judged():
    run = Run()
    status, last = run.end()
    assert (status, last) == (0, '[run] the board reset; all kernel checks '
                                 'passed'), run.text
    # The build's own output went to the log.
    assert 'Built target' not in run.text
    assert 'Built target' in (BUILD / 'build.log').read_text()


def test_a_key_answers_the_loaders_prompt_and_the_reset_ends_the_run(tmp_path):
    # sigma0 has no KIP: the loader stops where it looks for the kernel's.
    run = Run(f'IMAGE={image(tmp_path / "no-kip.img", PAYLOADS / "sigma0.elf")}')
    run.wait_for(PLAIN_PROMPT + '\n')
    assert 'could not find kernel info page' in run.text
    run.send(b'x')
    assert run.end() == (0, '[run] the board reset')
    assert 'Rebooting.' in run.text


def test_ctrl_a_x_ends_the_emulator(tmp_path):
    waits = image(tmp_path / 'wait.img', PAYLOADS / 'kernel-demo.elf',
                  '--cmdline', '-wait')
    run = Run(f'IMAGE={waits}', 'MACHINE=raspi3b')
    run.wait_for(WAITING)
    run.send(b'\x01x')
    assert run.end() == (0, '[run] the emulator was ended')
    # Ended before the key the loader waits for: no banner.
    assert 'QEMU: Terminated' in run.text
    assert BANNER not in run.text.split('\n')


@pytest.mark.parametrize('args, refusal', [
    (['MACHINE=raspi9'], '[run] MACHINE=raspi9: no emulated board'),
    (['IMAGE=/etc/passwd'], '[run] IMAGE=/etc/passwd: not a boot image '
                            '(kelvarine-mkimage --verify):'),
    (['IMAGE=no-such.img'], '[run] IMAGE=no-such.img: no such file'),
])
def test_a_wrong_image_or_board_is_refused_with_the_boards(args, refusal):
    run = Run(*args)
    status, last = run.end()
    assert status != 0
    lines = run.text.split('\n')
    assert refusal in lines, run.text
    assert f'[run] boards: {", ".join(MACHINES)}; make run IMAGE=FILE ' \
           f'MACHINE=BOARD' in lines
    assert 'booting' not in run.text


def test_a_board_the_emulator_lacks_is_said_with_the_install_step(monkeypatch):
    monkeypatch.setenv('KELVARINE_QEMU_AARCH64', '/bin/false')
    run = Run('MACHINE=raspi3b')
    status, _ = run.end()
    assert status != 0
    assert ('[run] /bin/false has no raspi3b machine: tools/install-deps '
            'installs an emulator that has (QEMU 10 from bookworm-backports), '
            'or name one by KELVARINE_QEMU / KELVARINE_QEMU_AARCH64'
            ) in run.text.split('\n'), run.text
    assert 'Traceback' not in run.text

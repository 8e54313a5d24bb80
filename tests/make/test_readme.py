"""The README's commands run as they stand: the image tool's, in the
README's order, from a folder that sees the source tree's `build` and
`tests` as its top does; the make targets it shows are each run by a case
of tests/make with the same arguments; the rest needs a board."""

import re
import subprocess
import sys

from build_paths import BUILD, REPO, clean_env

README = REPO / 'README.md'
# Make targets the README shows and the cases that run them.
RUN_BY_CASES = {
    'make run': 'test_run.py', 'make test': 'the whole suite',
    'make sdcard': 'test_sdcard.py', 'make debug': 'test_debug.py',
    'make gdb': 'test_debug.py', 'make send': 'test_send.py',
    # The installed kit, in "A kernel's own repository".
    'kelvarine-': 'test_readme.py',
}
# Only with a board and a card at hand.
NEEDS_A_BOARD = ('sudo dd ', 'picocom ', 'kelvarine-send ')
COMMAND = re.compile(r'(build/host/tools/|make |sudo |picocom |kelvarine-send |'
                     r'\(gdb\) )')


def command_blocks():
    """The README's indented blocks that are commands, each one command
    per logical line (continuations joined)."""
    blocks, block = [], []
    for line in README.read_text().split('\n') + ['']:
        if line.startswith('    '):
            block.append(line[4:])
            continue
        if block and COMMAND.match(block[0]):
            blocks.append(_commands(block))
        block = []
    return blocks


def _commands(lines):
    out, current = [], ''
    for line in lines:
        current += line.rstrip('\\').strip() + ' '
        if not line.endswith('\\'):
            out.append(current.strip())
            current = ''
    return out


def commands():
    return [c for block in command_blocks() for c in block]


def test_every_command_of_the_readme_is_run_somewhere():
    for c in commands():
        if c.startswith(('build/host/tools/', '(gdb) ', 'make install ')):
            continue
        assert c.startswith(tuple(RUN_BY_CASES) + NEEDS_A_BOARD), c


def test_the_tools_commands_run_as_written(tmp_path):
    (tmp_path / 'build').symlink_to(BUILD)
    (tmp_path / 'tests').symlink_to(REPO / 'tests')
    env = clean_env(HOME=str(tmp_path / 'home'))
    ran = []
    for c in commands():
        if c.startswith('make install '):
            c = c.replace('make ', f'make -s -C {REPO} ', 1)
        elif not c.startswith('build/host/tools/'):
            continue
        r = subprocess.run(c, shell=True, cwd=tmp_path, env=env,
                           capture_output=True, text=True, timeout=300)
        assert r.returncode == 0, f'{c}:\n{r.stdout}{r.stderr}'
        ran.append(c)
    assert any('-o demo.img' in c for c in ran) and any('--list' in c for c in ran)
    assert (tmp_path / 'home/.local/bin/kelvarine-mkimage').is_file()
    # The demo's command line is the demo's: the same image.
    sys.path.insert(0, str(REPO / 'tests' / 'boot'))
    import demo
    assert (tmp_path / 'demo.img').read_bytes() == \
        demo.demo_image(tmp_path / 'home').read_bytes()


def test_the_kernel_repositorys_commands_run_as_written(tmp_path):
    """The kit's block, in a folder of a kernel's own: our payloads under
    the README's names, the kit installed under HOME and on the PATH; the
    debug boot let go by gdb."""
    import os
    import socket
    home = tmp_path / 'home'
    work = tmp_path / 'kernel'
    work.mkdir()
    for name, payload in (('kernel.elf', 'kernel-demo.elf'),
                          ('sigma0.elf', 'sigma0.elf'),
                          ('roottask.elf', 'roottask.elf')):
        (work / name).write_bytes((BUILD / 'arm/tests/payloads' / payload)
                                  .read_bytes())
    env = clean_env(HOME=str(home),
                    PATH=f'{home}/.local/bin:{os.environ["PATH"]}')
    block = next(b for b in command_blocks()
                 if b[0].startswith('make install ') and len(b) > 1)
    for c in block:
        if c.startswith('make '):
            c = c.replace('make ', f'make -s -C {REPO} ', 1)
        debug = '--debug' in c
        proc = subprocess.Popen(c, shell=True, cwd=work, env=env,
                                stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT, text=True)
        if debug:
            stopped = proc.stdout.readline() + proc.stdout.readline()
            assert 'gdb stub on 127.0.0.1:1234' in stopped, stopped
            gdb = subprocess.run(['gdb-multiarch', '-q', '-nx', '-batch',
                                  '-ex', 'target remote 127.0.0.1:1234',
                                  '-ex', 'continue'], capture_output=True,
                                 text=True, timeout=120)
            assert gdb.returncode == 0, gdb.stdout + gdb.stderr
        out, _ = proc.communicate(timeout=300)
        assert proc.returncode == 0, f'{c}:\n{out}'
        if c.startswith('kelvarine-run '):
            assert out.rstrip().split('\n')[-1] == (
                '[run] the loader entered the kernel; then the board reset')
    assert (work / 'sdcard.img').is_file()

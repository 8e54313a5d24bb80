"""Builds the entry shim and the harness's test programs with the cross
assembler, into a build directory of their own.

Everything is position-independent ARM code linked with tests/shim/image.ld;
the flat binary is what the emulator loads, the ELF file (optionally linked
at an address) serves the -kernel path. Builds are serialised with a lock
file and replace their outputs atomically, so parallel test processes can
share the build directory.
"""

import fcntl
import os
import pathlib
import subprocess

REPO = pathlib.Path(__file__).resolve().parents[2]
SHIM_DIR = REPO / 'tests' / 'shim'
SELFTEST_DIR = REPO / 'tests' / 'boot' / 'selftest'
LINKER_SCRIPT = SHIM_DIR / 'image.ld'
BOARD_SOURCE = SHIM_DIR / 'board.S'
BUILD_DIR = pathlib.Path(os.environ.get('KELVARINE_BOOT_BUILD',
                                        REPO / 'build' / 'boot'))

CC = os.environ.get('KELVARINE_ARM_CC', 'arm-none-eabi-gcc')
OBJCOPY = os.environ.get('KELVARINE_ARM_OBJCOPY', 'arm-none-eabi-objcopy')
FLAGS = ['-marm', '-march=armv6', '-mfloat-abi=soft', '-nostdlib',
         '-nostartfiles', '-ffreestanding', '-Wl,--no-warn-rwx-segments',
         '-Wl,--fatal-warnings']


class Program:
    """A built program: its flat binary and its ELF file."""

    def __init__(self, elf, binary):
        self.elf = elf
        self.bin = binary

    def __repr__(self):
        return f'Program({self.bin})'


def _out_of_date(outputs, inputs):
    if not all(o.exists() for o in outputs):
        return True
    newest_input = max(i.stat().st_mtime for i in inputs)
    return any(o.stat().st_mtime < newest_input for o in outputs)


def build(name, sources, link_address=None):
    """Assembles and links `sources` (with the board routines) into
    BUILD_DIR/name.elf and name.bin; returns the Program."""
    BUILD_DIR.mkdir(parents=True, exist_ok=True)
    elf = BUILD_DIR / f'{name}.elf'
    binary = BUILD_DIR / f'{name}.bin'
    inputs = [pathlib.Path(s) for s in sources] + [BOARD_SOURCE,
                                                   LINKER_SCRIPT,
                                                   pathlib.Path(__file__)]
    with open(BUILD_DIR / '.lock', 'w') as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        if not _out_of_date([elf, binary], inputs):
            return Program(elf, binary)
        tmp_elf = elf.with_suffix(f'.elf.{os.getpid()}')
        tmp_bin = binary.with_suffix(f'.bin.{os.getpid()}')
        cmd = [CC, *FLAGS, '-T', str(LINKER_SCRIPT)]
        if link_address is not None:
            cmd.append(f'-Wl,--defsym=link_address={link_address:#x}')
        cmd += ['-o', str(tmp_elf), *map(str, sources), str(BOARD_SOURCE)]
        _run(cmd)
        _run([OBJCOPY, '-O', 'binary', str(tmp_elf), str(tmp_bin)])
        os.replace(tmp_elf, elf)
        os.replace(tmp_bin, binary)
    return Program(elf, binary)


def _run(cmd):
    result = subprocess.run(cmd, capture_output=True, text=True)
    if result.returncode != 0:
        raise RuntimeError(f'build failed: {" ".join(cmd)}\n'
                           f'{result.stdout}{result.stderr}')


def shim():
    """The entry shim (flat binary, loaded anywhere)."""
    return build('shim', [SHIM_DIR / 'shim.S'])


def selftest(name, link_address=None):
    """A harness test program from tests/boot/selftest/NAME.S."""
    suffix = '' if link_address is None else f'-{link_address:08x}'
    return build(name + suffix, [SELFTEST_DIR / f'{name}.S'], link_address)

"""Builds the entry shim and the harness's test programs with the cross
assembler, and the AArch64 entry stub of the BCM2837 and BCM2711 boards
with clang, into a build directory of their own.

Everything is position-independent code. The ARM programs are linked with
tests/shim/image.ld; the flat binary is what the emulator loads, the ELF
file (optionally linked at an address) serves the -kernel path. The AArch64
stub is assembled only and its section taken as it is. Builds are serialised
with a lock file and replace their outputs atomically, so parallel test
processes can share the build directory.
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
A64_CC = os.environ.get('KELVARINE_A64_CC', 'clang')
A64_OBJCOPY = os.environ.get('KELVARINE_A64_OBJCOPY', 'llvm-objcopy')
FLAGS = ['-marm', '-march=armv6', '-mfloat-abi=soft', '-nostdlib',
         '-nostartfiles', '-ffreestanding', '-Wl,--no-warn-rwx-segments',
         '-Wl,--fatal-warnings']


# An installed kit (make install) carries the entry shim and the AArch64
# stub as built; use_prebuilt() points shim() and a64_stub() at them.
_prebuilt = None


def use_prebuilt(directory):
    global _prebuilt
    _prebuilt = pathlib.Path(directory)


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


def _build(name, inputs, steps):
    """BUILD_DIR/name.elf and name.bin from `inputs`, made by steps(elf,
    binary) into temporary names, unless they are up to date."""
    BUILD_DIR.mkdir(parents=True, exist_ok=True)
    elf = BUILD_DIR / f'{name}.elf'
    binary = BUILD_DIR / f'{name}.bin'
    inputs = [pathlib.Path(i) for i in inputs] + [pathlib.Path(__file__)]
    with open(BUILD_DIR / '.lock', 'w') as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        if not _out_of_date([elf, binary], inputs):
            return Program(elf, binary)
        tmp_elf = elf.with_suffix(f'.elf.{os.getpid()}')
        tmp_bin = binary.with_suffix(f'.bin.{os.getpid()}')
        steps(tmp_elf, tmp_bin)
        os.replace(tmp_elf, elf)
        os.replace(tmp_bin, binary)
    return Program(elf, binary)


def build(name, sources, link_address=None):
    """Assembles and links `sources` (with the board routines) into
    BUILD_DIR/name.elf and name.bin; returns the Program."""
    def steps(elf, binary):
        cmd = [CC, *FLAGS, '-T', str(LINKER_SCRIPT)]
        if link_address is not None:
            cmd.append(f'-Wl,--defsym=link_address={link_address:#x}')
        cmd += ['-o', str(elf), *map(str, sources), str(BOARD_SOURCE)]
        _run(cmd)
        _run([OBJCOPY, '-O', 'binary', str(elf), str(binary)])
    return _build(name, [*sources, BOARD_SOURCE, LINKER_SCRIPT], steps)


def _run(cmd):
    result = subprocess.run(cmd, capture_output=True, text=True)
    if result.returncode != 0:
        raise RuntimeError(f'build failed: {" ".join(cmd)}\n'
                           f'{result.stdout}{result.stderr}')


def shim():
    """The entry shim (flat binary, loaded anywhere)."""
    if _prebuilt:
        return Program(None, _prebuilt / 'shim.bin')
    return build('shim', [SHIM_DIR / 'shim.S'])


def a64_stub():
    """The AArch64 entry stub of the BCM2837 and BCM2711 boards (flat
    binary, loaded anywhere; its "ELF file" is the assembler's object)."""
    if _prebuilt:
        return Program(None, _prebuilt / 'entry-a64.bin')
    source = SHIM_DIR / 'entry_a64.S'

    def steps(obj, binary):
        _run([A64_CC, '--target=aarch64-none-elf', '-c', '-o', str(obj),
              str(source)])
        _run([A64_OBJCOPY, '-O', 'binary', '-j', '.text', str(obj),
              str(binary)])
    return _build('entry-a64', [source], steps)


def selftest(name, link_address=None):
    """A harness test program from tests/boot/selftest/NAME.S."""
    suffix = '' if link_address is None else f'-{link_address:08x}'
    return build(name + suffix, [SELFTEST_DIR / f'{name}.S'], link_address)


if __name__ == '__main__':
    # make install: the flat binaries of the shim and the stub, one a line.
    for program in (shim(), a64_stub()):
        print(program.bin)

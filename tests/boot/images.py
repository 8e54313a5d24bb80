"""The loader's build outputs, the test payloads, and boot images made from
them with the image tool. Paths can be overridden through the environment
(KELVARINE_LOADER_ELF, KELVARINE_FAULTS_LOADER_ELF, KELVARINE_MKIMAGE,
KELVARINE_PAYLOAD_DIR) for builds elsewhere."""

import os
import pathlib
import subprocess
import sys

import pytest

import arm_build
from records import IMAGE_INFO, MOD_HEADER, MOD_INFO

REPO = pathlib.Path(__file__).resolve().parents[2]
LOADER_ELF = pathlib.Path(os.environ.get(
    'KELVARINE_LOADER_ELF', REPO / 'build' / 'arm' / 'server' / 'kelvarine.elf'))
# The test build that raises what its "-fault=" option names.
FAULTS_ELF = pathlib.Path(os.environ.get(
    'KELVARINE_FAULTS_LOADER_ELF', LOADER_ELF.parent / 'kelvarine-faults.elf'))
MKIMAGE = pathlib.Path(os.environ.get(
    'KELVARINE_MKIMAGE', REPO / 'build' / 'host' / 'tools' / 'kelvarine-mkimage'))

needs_loader = pytest.mark.skipif(
    not LOADER_ELF.exists(),
    reason=f'the loader is not built yet ({LOADER_ELF})')
needs_faults_loader = pytest.mark.skipif(
    not FAULTS_ELF.exists(),
    reason=f'the exception test loader is not built yet ({FAULTS_ELF})')
needs_mkimage = pytest.mark.skipif(
    not MKIMAGE.exists(),
    reason=f'the image tool is not built yet ({MKIMAGE})')

# The test payloads (tests/payloads), where payload_paths finds them.
sys.path.insert(0, str(REPO / 'tests' / 'payloads'))
import payload_paths  # noqa: E402

needs_payloads = pytest.mark.skipif(
    payload_paths.payload_dir() is None,
    reason='the test payloads are not built (target payloads)')


def payload(name):
    """The path of a built payload, e.g. payload('kernel-hyp')."""
    return payload_paths.payload(name)


class Module:
    """One module of an image: type kernel, sigma0, roottask or other."""

    def __init__(self, type, path, name=None, args=None):
        self.type = type
        self.path = pathlib.Path(path)
        self.name = name
        self.args = args


def payload_modules(kernel=None):
    """The verifier kernel (or the kernel ELF at `kernel`), sigma0 and the
    roottask, named after their roles."""
    return [Module('kernel', kernel or payload('kernel'), name='kernel.elf'),
            Module('sigma0', payload('sigma0'), name='sigma0.elf'),
            Module('roottask', payload('roottask'), name='roottask.elf')]


def make_image(out, modules, cmdline='', loader=LOADER_ELF, options=()):
    """Builds the boot image `out` from the loader ELF, the loader's command
    line and the modules; `options` are further arguments of the image tool
    (e.g. its testing aids). Returns the image's path."""
    cmd = [str(MKIMAGE), '-q', '-o', str(out), '--loader', str(loader),
           '--cmdline', cmdline, *options]
    for m in modules:
        cmd += ['--module', f'{m.type}={m.path}']
        if m.name is not None:
            cmd += ['--name', m.name]
        if m.args is not None:
            cmd += ['--args', m.args]
    result = subprocess.run(cmd, capture_output=True, text=True)
    if result.returncode != 0:
        raise RuntimeError(f'{" ".join(cmd)} failed:\n{result.stderr}')
    return pathlib.Path(out)


def data_module(directory, name='data.bin', size=5000):
    """A plain data module (type other) of `size` bytes, in `directory`."""
    path = pathlib.Path(directory) / name
    path.write_bytes(bytes(i * 7 % 251 for i in range(size)))
    return Module('other', path)


def placeholder_kernel(link_address=0x00200000):
    """An ARM ELF file to stand in for the kernel where a case never gets as
    far as loading one: the harness's probe program, which has no KIP."""
    return Module('kernel', arm_build.selftest('probe', link_address).elf,
                  name='placeholder-kernel')


def _image_reader():
    # The image tool's own tests carry the reader of the module table; one
    # reader for both keeps the boot cases and the tool in step.
    tools = str(REPO / 'tests' / 'tools')
    if tools not in sys.path:
        sys.path.append(tools)
    import image_reader
    return image_reader


NM = os.environ.get('KELVARINE_ARM_NM', 'arm-none-eabi-nm')


def symbol_address(elf, name):
    """The address of symbol `name` in the ARM ELF file `elf`."""
    out = subprocess.run([NM, str(elf)], capture_output=True, text=True,
                         check=True).stdout
    for line in out.splitlines():
        fields = line.split()
        if len(fields) == 3 and fields[2] == name:
            return int(fields[0], 16)
    raise LookupError(f'{name} not in {elf}')


def loader_symbols(loader=LOADER_ELF):
    """The loader ELF's symbols, name: address."""
    return _image_reader().loader_symbols(loader)


def read_image(path, loader=LOADER_ELF):
    """The module table of an image as the loader resolves it, with the
    addresses it has once the loader runs at its link address."""
    reader = _image_reader()
    info = loader_symbols(loader)['image_info']
    return reader.Image(pathlib.Path(path).read_bytes(), info)


class Patched_image:
    """A built image's bytes with its module table, the entry code's end word
    and the loader's command line rewritten by name: for the tables and
    command lines that the image tool refuses to write. Addresses are those
    at the link address; `save()` writes the bytes back."""

    def __init__(self, path, loader=LOADER_ELF):
        self.path = pathlib.Path(path)
        self.raw = bytearray(self.path.read_bytes())
        self.image = read_image(self.path, loader)
        self.symbols = loader_symbols(loader)

    @property
    def module_data(self):
        """[begin, end) of the module data: from the loader's
        _module_data_start to the image's end."""
        return self.symbols['_module_data_start'], self.image.end

    @property
    def strings_begin(self):
        """Where the strings may begin: behind the record array."""
        return self.image.mods_addr + MOD_INFO.size * self.image.num_mods

    def header(self, **fields):
        at = self.image.off(self.image.header_addr)
        for name, value in fields.items():
            MOD_HEADER.put(self.raw, name, value, at)
        return self

    def record(self, index, **fields):
        """Stores the fields of record `index` as given."""
        at = self.image.off(self.image.modules[index].addr)
        for name, value in fields.items():
            MOD_INFO.put(self.raw, name, value, at)
        return self

    def point(self, index, field, address):
        """Makes an address field of record `index` resolve to `address`,
        in the record's own addressing mode."""
        m = self.image.modules[index]
        value = address if m.direct else (address - m.addr) % 2**64
        return self.record(index, **{field: value})

    def image_info(self, **fields):
        """Stores the fields of the loader's Image_info as given."""
        at = self.symbols['image_info'] - self.image.start
        for name, value in fields.items():
            IMAGE_INFO.put(self.raw, name, value, at)
        return self

    def module_byte(self, index, at, value):
        """Overwrites byte `at` of module `index`'s data."""
        self.raw[self.image.off(self.image.modules[index].start) + at] = value
        return self

    def end_word(self, address):
        """The image end that the entry code moves up to."""
        at = self.symbols['crt_end_bin_lsb'] - self.image.start
        self.raw[at:at + 4] = address.to_bytes(4, 'little')
        return self

    def loader_cmdline(self, text):
        """Overwrites the loader's command line in place; the image must
        have been made with one at least as long (the rest becomes NULs)."""
        at = self.image.off(self.image.cmdline_addr)
        room = len(self.image.string(self.image.cmdline_addr))
        data = text.encode()
        assert len(data) <= room, (text, room)
        self.raw[at:at + room] = data + bytes(room - len(data))
        return self

    def save(self):
        self.path.write_bytes(bytes(self.raw))
        return self.path

"""The loader's build outputs, the test payloads, and boot images made from
them with the image tool. Paths can be overridden through the environment
(KELVARINE_LOADER_ELF, KELVARINE_MKIMAGE, KELVARINE_PAYLOAD_DIR) for builds
elsewhere."""

import os
import pathlib
import subprocess
import sys

import pytest

import arm_build

REPO = pathlib.Path(__file__).resolve().parents[2]
LOADER_ELF = pathlib.Path(os.environ.get(
    'KELVARINE_LOADER_ELF', REPO / 'build' / 'arm' / 'server' / 'kelvarine.elf'))
MKIMAGE = pathlib.Path(os.environ.get(
    'KELVARINE_MKIMAGE', REPO / 'build' / 'host' / 'tools' / 'kelvarine-mkimage'))

needs_loader = pytest.mark.skipif(
    not LOADER_ELF.exists(),
    reason=f'the loader is not built yet ({LOADER_ELF})')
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


def loader_symbols(loader=LOADER_ELF):
    """The loader ELF's symbols, name: address."""
    return _image_reader().loader_symbols(loader)


def read_image(path, loader=LOADER_ELF):
    """The module table of an image as the loader resolves it, with the
    addresses it has once the loader runs at its link address."""
    reader = _image_reader()
    info = loader_symbols(loader)['image_info']
    return reader.Image(pathlib.Path(path).read_bytes(), info)

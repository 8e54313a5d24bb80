"""The standard image of the image builder's tests: its command line, its
modules as the records must hold them, and ELF files patched from the
payload."""

import struct

from image_reader import Image, loader_symbols


def standard_args(f, *extra):
    """The tool's arguments for the standard image of the files `f` (the
    `files` fixture), in record order, with `extra` behind them."""
    return ["-o", f["out"], "--loader", f["loader"], "--cmdline", "-wait -modaddr=0x2000000",
            "--module", f"kernel={f['kern']}", "--args", "-nokdg -esc",
            "--module", f"sigma0={f['sig0']}",
            "--module", f"roottask={f['root']}", "--name", "moe", "--args", "--init",
            "--module", f"other={f['big']}",
            "--module", f"other={f['small']}", "--name", "data/small",
            *extra]


STANDARD = [  # type, file key, name, command line
    ("kernel", "kern", "kern", "kern -nokdg -esc"),
    ("sigma0", "sig0", "sig0", "sig0"),
    ("roottask", "root", "moe", "moe --init"),
    ("other", "big", "big.bin", "big.bin"),
    ("other", "small", "data/small", "data/small"),
]


def read_built(f):
    """The image the tool wrote for the files `f`, and the loader's symbols."""
    syms = loader_symbols(f["loader"])
    return Image(f["out"].read_bytes(), syms["image_info"]), syms


def build(run_mkimage, f, *extra):
    r = run_mkimage(*standard_args(f, *extra))
    assert r.returncode == 0, r.stderr
    return read_built(f)


def patched_payload(tmp_path, src, name, fmt, offset, value):
    """A copy of the ELF file `src` with `value` packed at `offset`."""
    data = bytearray(src.read_bytes())
    struct.pack_into(fmt, data, offset, value)
    p = tmp_path / name
    p.write_bytes(bytes(data))
    return p

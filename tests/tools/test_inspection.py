"""--list, --verify and --version: existing images shown and checked, and
the tool's own build."""

import hashlib
import re

import pytest

from records import IMAGE_INFO, MOD_INFO, constant
from shared import BUILD_LINE, LINK_ADDRESS, PAGE
from standard_image import STANDARD, build

ROW = re.compile(r'  +(\d+)  (\S+) +(0x[0-9a-f]{8}|outside) +(\d+)  (\S*) +'
                 r'"((?:[^"\\]|\\.)*)" "((?:[^"\\]|\\.)*)"')


def listing(run_mkimage, path):
    r = run_mkimage("--list", path)
    lines = r.stdout.splitlines()
    return r, lines[:4], [ROW.fullmatch(line) for line in lines[4:]]


def test_list_shows_the_loader_command_line_version_and_every_module(
        run_mkimage, files):
    img, _ = build(run_mkimage, files)
    r, head, rows = listing(run_mkimage, files["out"])
    assert (r.returncode, r.stderr) == (0, "")
    version = constant("Image_info_version_current")
    assert head[:3] == [
        f"{files['out']}: image format version {version}, "
        f"0x{LINK_ADDRESS:08x}-0x{img.end - 1:08x}, {len(img.data)} bytes",
        # The test's stand-in loader prints no banner.
        '  loader build: (none found)',
        '  loader command line: "-wait -modaddr=0x2000000"']
    assert len(rows) == len(STANDARD) and all(rows), r.stdout
    for i, (row, m, (typ, key, name, cmdline)) in enumerate(zip(rows, img.modules, STANDARD)):
        data = files[key].read_bytes()
        assert row.groups() == (str(i), typ, f"0x{m.start - LINK_ADDRESS:08x}",
                                str(len(data)), hashlib.md5(data).hexdigest(),
                                name, cmdline)


def test_list_shows_any_name_on_one_line(run_mkimage, files):
    """Names and command lines as an image may hold them: in quotes, with
    control characters, quotes and backslashes escaped."""
    name = 'a "b"\\\n\x1b'
    r = run_mkimage("-o", files["out"], "--loader", files["loader"], "--unchecked", "-q",
                    "--module", f"kernel={files['kern']}", "--name", name,
                    "--args", "x\ty")
    assert r.returncode == 0, r.stderr
    r, _, rows = listing(run_mkimage, files["out"])
    assert r.returncode == 0 and len(rows) == 1 and rows[0], r.stdout
    escaped = 'a \\"b\\"\\\\\\x0a\\x1b'
    assert rows[0].group(6, 7) == (escaped, escaped + " x\\x09y")


def test_verify_accepts_what_the_tool_writes(run_mkimage, files):
    for mode in ("relative", "direct", "mixed"):
        build(run_mkimage, files, "--addressing", mode, "--reverse-data")
        r = run_mkimage("--verify", files["out"])
        assert (r.returncode, r.stderr) == (0, ""), (mode, r.stderr)
        assert r.stdout == (f"{files['out']}: {len(STANDARD)} modules, every digest "
                            "matches, the module table is consistent\n")
    r = run_mkimage("--verify", files["out"], "-q")
    assert (r.returncode, r.stdout, r.stderr) == (0, "", "")


# -- what --verify finds ---------------------------------------------------

def _put_word(raw, addr, value):
    raw[addr - LINK_ADDRESS:addr - LINK_ADDRESS + 4] = value.to_bytes(4, "little")


def _damaged(img, syms):
    """(case, change of the image's bytes, text --verify must report)."""
    m = img.modules
    off = img.off
    info = syms["image_info"] - LINK_ADDRESS

    def flip_data(raw):
        raw[off(m[3].start) + 17] ^= 0x20

    def digest_text(raw):
        raw[off(m[1].md5_compr):off(m[1].md5_compr) + 4] = b"0000"

    def field(i, name, value):
        return lambda raw: MOD_INFO.put(raw, name, value, off(m[i].addr))

    def magic(raw):
        raw[off(m[2].addr)] ^= 1

    def version(raw):
        IMAGE_INFO.put(raw, "version", 3, info)

    def zimage_end(raw):
        _put_word(raw, LINK_ADDRESS + 0x2C, img.end + PAGE)

    def stored_end(raw):
        _put_word(raw, syms["crt_end_bin_lsb"], img.end - PAGE)

    def truncated(raw):
        del raw[len(raw) - PAGE:]

    def onto_module_3(raw):
        # Relative: the offset from module 4's record to module 3's data.
        MOD_INFO.put(raw, "start", m[3].start - m[4].addr, off(m[4].addr))

    return [
        ("data changed", flip_data, 'module 3 "big.bin": stored digest "'),
        ("digest changed", digest_text, 'module 1 "sig0": stored digest "0000'),
        ("second digest", lambda raw: raw.__setitem__(off(m[1].md5_uncompr), ord("x")),
         'module 1 "sig0": stored uncompressed digest "x'),
        ("version", version, "Image_info.version is 3; the format version is 2"),
        ("entry header end", zimage_end,
         f"the entry header's image end is 0x{img.end + PAGE:08x}; "
         f"the image ends at 0x{img.end:08x}"),
        ("stored end", stored_end,
         f"the stored image end at 0x{syms['crt_end_bin']:08x} does not say"),
        ("record magic", magic, 'module 2 "moe": the record\'s magic is wrong'),
        ("size 0", field(4, "size", 0), 'module 4 "data/small": size 0'),
        ("uncompressed size", field(0, "size_uncompressed", 1),
         'module 0 "kern": uncompressed size 1 differs'),
        ("unknown type", field(4, "flags", 5), 'module 4 "data/small": unknown module type 5'),
        ("truncated", truncated, 'module 4 "data/small": its data at'),
        ("two modules on one page", onto_module_3,
         'module 3 "big.bin" and module 4 "data/small" share memory'),
    ]


def test_verify_reports_every_damage_and_fails(run_mkimage, files):
    img, syms = build(run_mkimage, files)
    good = files["out"].read_bytes()
    for case, damage, text in _damaged(img, syms):
        raw = bytearray(good)
        damage(raw)
        files["out"].write_bytes(bytes(raw))
        r = run_mkimage("--verify", files["out"])
        assert r.returncode == 1, (case, r.stdout, r.stderr)
        assert r.stdout == "", case
        assert text in r.stderr, (case, r.stderr)
        assert r.stderr.endswith(" problems\n"), (case, r.stderr)


# Images of the testing aid --unchecked: (modules as (type, file key), further
# options, exit status of --verify, text it must print).
UNCHECKED = {
    "data before the kernel": (
        [("other", "small"), ("kernel", "kern"), ("sigma0", "sig0"), ("roottask", "root")],
        [], 0, "the module table is consistent"),
    "sigma0 before the kernel": (
        [("sigma0", "sig0"), ("kernel", "kern"), ("roottask", "root")], [], 1,
        'module 0 "sig0", a sigma0 module, comes before the kernel: the kernel '
        "would get its command line"),
    "two kernels": (
        [("kernel", "kern"), ("sigma0", "sig0"), ("kernel", "root")], [], 1,
        'module 2 "root" is a second kernel module (the first is module 0 "kern")'),
    "no kernel": ([("sigma0", "sig0"), ("roottask", "root")], [], 1, "no kernel module"),
    "data in the loader": (
        [("kernel", "kern"), ("sigma0", "sig0"), ("roottask", "root"), ("other", "small")],
        ["--place-module", f"3={LINK_ADDRESS + 0x1000:#x}"], 1,
        'module 3 "small.txt": its data at 0x01001000, 17 bytes, lies outside '
        "the module data area"),
}


@pytest.mark.parametrize("case", UNCHECKED)
def test_verify_judges_what_the_testing_aid_writes(run_mkimage, files, case):
    mods, options, status, text = UNCHECKED[case]
    args = [a for typ, key in mods for a in ("--module", f"{typ}={files[key]}")]
    r = run_mkimage("-o", files["out"], "--loader", files["loader"], "--unchecked", "-q",
                    *options, *args)
    assert r.returncode == 0, r.stderr
    r = run_mkimage("--verify", files["out"])
    assert r.returncode == status, r.stderr
    assert text in (r.stdout + r.stderr), r.stderr


def _not_images(f, img, syms):
    """(case, bytes of the file, text both --list and --verify report)."""
    good = f["out"].read_bytes()
    no_info = bytearray(good)
    at = syms["image_info"] - LINK_ADDRESS
    no_info[at:at + 4] = b"\0\0\0\0"
    many = bytearray(good)
    many[img.header_addr - LINK_ADDRESS + 32:img.header_addr - LINK_ADDRESS + 36] = \
        (1 << 24).to_bytes(4, "little")
    return [
        ("empty", b"", "not a boot image (no zImage entry header)"),
        ("an ELF file", f["loader"].read_bytes(), "not a boot image (no zImage "
         "entry header); an ELF file, which kelvarine-mkimage makes into one: "
         "kelvarine-mkimage -o IMAGE --module kernel=FILE ..."),
        ("no Image_info", bytes(no_info), "no Image_info in the image"),
        ("a table beyond the end", bytes(many),
         f"the table of {1 << 24} module records at 0x"),
    ]


def test_what_is_no_image_is_named_and_fails(run_mkimage, files, tmp_path):
    img, syms = build(run_mkimage, files)
    for case, content, text in _not_images(files, img, syms):
        path = tmp_path / "not.img"
        path.write_bytes(content)
        for option in ("--list", "--verify"):
            r = run_mkimage(option, path)
            assert r.returncode == 1, (case, option)
            assert f"kelvarine-mkimage: {path}: {text}" in r.stderr, (case, r.stderr)


def test_version_names_the_build_and_the_image_format(run_mkimage):
    stamp = re.compile("kelvarine-mkimage " + BUILD_LINE.pattern.removeprefix("  Build: "))
    for option in ("--version", "-V"):
        r = run_mkimage(option)
        assert r.returncode == 0
        first, second = r.stdout.splitlines()
        assert stamp.fullmatch(first), first
        assert second == f"image format version {constant('Image_info_version_current')}"

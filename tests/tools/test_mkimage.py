"""The image builder: layout of the images it writes and its handling of
bad input."""

import hashlib
import os
import resource
import struct
import subprocess

import pytest
from elftools.elf.elffile import ELFFile

from image_reader import Image, loader_symbols
from records import IMAGE_INFO, MOD_HEADER, MOD_INFO, constant
from shared import LINK_ADDRESS, PAGE
from standard_image import STANDARD, build, patched_payload, standard_args

# The module types of the tool's command line and their Mod_info flags.
TYPE_FLAGS = {"kernel": "Mod_info_flag_mod_kernel",
              "sigma0": "Mod_info_flag_mod_sigma0",
              "roottask": "Mod_info_flag_mod_roottask",
              "other": "Mod_info_flag_mod_unspec"}


def magic(record, name):
    """A magic text as the record's magic field holds it."""
    return record.field("magic").encode(constant(name).encode())


@pytest.mark.parametrize("mode", ["relative", "direct", "mixed"])
def test_layout(run_mkimage, files, mode):
    img, syms = build(run_mkimage, files, "--addressing", mode)
    mds = syms["_module_data_start"]

    # Image_info points at the table and carries the loader's addresses.
    info = img.info
    assert info.magic == magic(IMAGE_INFO, "IMAGE_INFO_MAGIC")
    assert (info.crc32, info.version, info.flags) == (
        0, constant("Image_info_version_current"), constant("Image_info_flag_arch_current"))
    assert info.start_of_binary == syms["_start"] == LINK_ADDRESS
    assert info.end_of_binary == syms["_end"]
    assert info.module_data_start == mds
    assert info.bin_addr_end_bin == syms["crt_end_bin"]
    assert info.attrs == mds - LINK_ADDRESS
    assert info.module_header == (mds + constant("Mod_header_area_offset")
                                  - LINK_ADDRESS)

    # The image ends on a page boundary, and both end words say where.
    assert len(img.data) % PAGE == 0
    assert img.word(LINK_ADDRESS + 0x2C) == img.end
    assert img.word(syms["crt_end_bin"]) == 0
    assert img.word(syms["crt_end_bin_lsb"]) == img.end

    # Header and records: addressing mode as requested, records right behind.
    assert img.header_magic == magic(MOD_HEADER, "MOD_HEADER_MAGIC")
    assert img.num_mods == len(STANDARD)
    assert img.header_direct == (mode != "relative")
    assert img.mods_addr == img.header_addr + MOD_HEADER.size
    if mode == "relative":
        assert img.header_raw[1] == MOD_HEADER.size
    expected_direct = {"relative": [False] * 5, "direct": [True] * 5,
                       "mixed": [False, True, False, True, False]}[mode]
    assert [m.direct for m in img.modules] == expected_direct

    # Strings: packed behind the records, in order, without padding.
    cursor = img.mods_addr + img.num_mods * MOD_INFO.size
    assert img.cmdline_addr == cursor
    assert img.string(cursor) == "-wait -modaddr=0x2000000"
    cursor += len("-wait -modaddr=0x2000000") + 1
    for m, (typ, key, name, cmdline) in zip(img.modules, STANDARD):
        data = files[key].read_bytes()
        digest = hashlib.md5(data).hexdigest()
        for addr, text in ((m.name, name), (m.cmdline, cmdline),
                           (m.md5_compr, digest), (m.md5_uncompr, digest)):
            assert addr == cursor
            assert img.string(addr) == text
            cursor = addr + len(text) + 1
        assert m.raw["magic"] == magic(MOD_INFO, "MOD_INFO_MAGIC")
        assert m.type == constant(TYPE_FLAGS[typ])
        assert (m.size, m.size_uncompressed, m.attrs) == (len(data), len(data), 0)
        assert img.bytes_at(m.start, m.size) == data

    # Module data: first page behind the strings, each module on its own
    # pages in record order, the rest of its last page zero.
    starts = [m.start for m in img.modules]
    assert starts[0] == (cursor + PAGE - 1) & ~(PAGE - 1)
    for m, nxt in zip(img.modules, starts[1:] + [img.end]):
        assert m.start % PAGE == 0
        end = m.start + m.size
        assert nxt == (end + PAGE - 1) & ~(PAGE - 1)
        assert img.bytes_at(end, nxt - end) == bytes(nxt - end)


def test_loader_bytes_are_copied_at_their_addresses(run_mkimage, files):
    img, syms = build(run_mkimage, files)
    with open(files["loader"], "rb") as f:
        segs = [s for s in ELFFile(f).iter_segments() if s["p_type"] == "PT_LOAD"]
        assert len(segs) == 2, "the stand-in loader should have a gap between segments"
        contents = [(s["p_paddr"], s["p_filesz"], s.data()) for s in segs]

    patched = {LINK_ADDRESS + 0x2C, syms["crt_end_bin"], syms["crt_end_bin_lsb"]}
    covered = set()
    for paddr, filesz, data in contents:
        for i in range(0, filesz, 4):
            a = paddr + i
            covered.add(a)
            if a in patched or 0 <= a - syms["image_info"] < IMAGE_INFO.size:
                continue
            assert img.bytes_at(a, 4) == data[i:i + 4], hex(a)
    # Gaps and zero-initialised data up to the module data area are zeros.
    for a in range(LINK_ADDRESS, syms["_module_data_start"], 4):
        if a not in covered:
            assert img.bytes_at(a, 4) == bytes(4), hex(a)


def test_reverse_data_lays_modules_out_downwards(run_mkimage, files):
    img, _ = build(run_mkimage, files, "--reverse-data")
    starts = [m.start for m in img.modules]
    assert starts == sorted(starts, reverse=True)
    assert all(s % PAGE == 0 for s in starts)
    last = img.modules[0]
    assert img.end == (last.start + last.size + PAGE - 1) & ~(PAGE - 1)
    for m, (_, key, _, _) in zip(img.modules, STANDARD):
        assert img.bytes_at(m.start, m.size) == files[key].read_bytes()


@pytest.mark.parametrize("mode", ["relative", "direct"])
def test_place_module_points_a_record_elsewhere(run_mkimage, files, mode):
    plain, _ = build(run_mkimage, files, "--addressing", mode)
    placed, _ = build(run_mkimage, files, "--addressing", mode,
                      "--place-module", "1=0x01000100")
    assert placed.modules[1].start == 0x01000100
    for i in (0, 2, 3, 4):
        assert placed.modules[i].start == plain.modules[i].start
    assert len(placed.data) == len(plain.data)


def test_summary_table(run_mkimage, files):
    r = run_mkimage(*standard_args(files))
    assert r.returncode == 0, r.stderr
    img = Image(files["out"].read_bytes(), loader_symbols(files["loader"])["image_info"])
    lines = r.stdout.splitlines()
    assert lines[0].startswith(f"{files['out']}: {len(img.data)} bytes")
    rows = [l.split() for l in lines[2:]]
    assert len(rows) == len(STANDARD)
    for i, (row, m, (typ, _, name, _)) in enumerate(zip(rows, img.modules, STANDARD)):
        assert row == [str(i), typ, str(m.size), f"0x{m.start - LINK_ADDRESS:08x}", name]


def test_quiet_prints_nothing(run_mkimage, files):
    r = run_mkimage(*standard_args(files, "--quiet"))
    assert (r.returncode, r.stdout) == (0, "")


def test_help_documents_every_option(run_mkimage):
    r = run_mkimage("--help")
    assert r.returncode == 0
    for opt in ("--output", "--loader", "--cmdline", "--module", "--name", "--args",
                "--quiet", "--help", "--version", "--list", "--verify", "--unchecked",
                "--addressing", "--reverse-data", "--place-module",
                "kernel", "sigma0", "roottask", "other", "relative", "direct", "mixed"):
        assert opt in r.stdout, opt


# ---- bad input --------------------------------------------------------------

def _stripped_loader(tmp_path, loader, symbol):
    p = tmp_path / f"loader-no{symbol}.elf"
    subprocess.run(["arm-none-eabi-objcopy", f"--strip-symbol={symbol}", str(loader), str(p)],
                   check=True)
    return p


def _loader_with_symbol_at(tmp_path, loader, symbol, value):
    """The loader ELF with one symbol's value changed in its symbol table."""
    data = bytearray(loader.read_bytes())
    with open(loader, "rb") as fh:
        elf = ELFFile(fh)
        symtab = elf.get_section_by_name(".symtab")
        index = next(i for i, s in enumerate(symtab.iter_symbols()) if s.name == symbol)
        at = symtab["sh_offset"] + index * symtab["sh_entsize"] + 4  # st_value
    struct.pack_into("<I", data, at, value)
    p = tmp_path / f"loader-{symbol}-{value:x}.elf"
    p.write_bytes(bytes(data))
    return p


def _bad_inputs(f, tmp_path):
    """(case, arguments, file the message must name, text it must contain)"""
    empty = tmp_path / "empty.bin"
    empty.write_bytes(b"")
    text = tmp_path / "notes.txt"
    text.write_text("not an ELF file\n")
    elf64 = patched_payload(tmp_path, f["kern"], "elf64", "<B", 4, 2)  # EI_CLASS
    big_endian = patched_payload(tmp_path, f["kern"], "be.elf", "<B", 5, 2)  # EI_DATA
    x86 = patched_payload(tmp_path, f["kern"], "x86.elf", "<H", 18, 3)  # e_machine
    a64 = patched_payload(tmp_path, f["kern"], "a64.elf", "<H", 18, 183)
    missing = tmp_path / "no-such-file"
    base = ["-o", f["out"], "--loader", f["loader"]]
    kernel = ["--module", f"kernel={f['kern']}"]
    cases = [
        ("loader missing", ["-o", f["out"], "--loader", missing, *kernel], missing, "cannot open"),
        ("loader is a directory", ["-o", f["out"], "--loader", tmp_path, *kernel], tmp_path,
         "not a regular file"),
        ("loader not ELF", ["-o", f["out"], "--loader", text, *kernel], text, "not an ELF"),
        ("module missing", [*base, *kernel, "--module", f"other={missing}"], missing, "cannot open"),
        ("module is a directory", [*base, *kernel, "--module", f"other={tmp_path}"], tmp_path,
         "not a regular file"),
        ("empty module", [*base, *kernel, "--module", f"other={empty}"], empty, "empty module"),
        ("no kernel", [*base, "--module", f"sigma0={f['sig0']}"], None, "no kernel module"),
        ("kernel not ELF", [*base, "--module", f"kernel={text}"], text, "not an ELF"),
        ("sigma0 ELF64", [*base, *kernel, "--module", f"sigma0={elf64}"], elf64, "32-bit"),
        ("roottask big-endian", [*base, *kernel, "--module", f"roottask={big_endian}"],
         big_endian, "little-endian"),
        ("kernel for x86", [*base, "--module", f"kernel={x86}"], x86,
         "an ELF file for x86 (EM_386); a 32-bit ARM ELF file is needed"),
        ("sigma0 for AArch64", [*base, *kernel, "--module", f"sigma0={a64}"], a64,
         "an ELF file for AArch64 (EM_AARCH64); a 32-bit ARM ELF file is needed"),
    ]
    far = _loader_with_symbol_at(tmp_path, f["loader"], "_module_data_start", 0xF0000000)
    cases.append(("loader spanning gigabytes", ["-o", f["out"], "--loader", far, *kernel],
                  far, "spans more than 16 MiB"))
    for sym in ("_start", "_end", "_module_data_start", "image_info", "crt_end_bin"):
        stripped = _stripped_loader(tmp_path, f["loader"], sym)
        cases.append((f"loader without {sym}", ["-o", f["out"], "--loader", stripped, *kernel],
                      stripped, f"'{sym}'"))
    return cases


def test_bad_input_is_reported_and_leaves_no_image(run_mkimage, files, tmp_path):
    previous = b"previous image"
    for case, args, named, text in _bad_inputs(files, tmp_path):
        files["out"].write_bytes(previous)
        r = run_mkimage(*args)
        assert r.returncode == 1, case
        assert r.stderr.startswith("kelvarine-mkimage: "), case
        if named is not None:
            assert f"{named}:" in r.stderr, (case, r.stderr)
        assert text in r.stderr, (case, r.stderr)
        assert files["out"].read_bytes() == previous, case
        assert os.listdir(files["out"].parent) == ["image.bin"], case


def test_running_out_of_memory_ends_with_one_line(mkimage, files, tmp_path):
    """A library exception (here std::bad_alloc while reading a module) ends
    like bad input: one line, status 1, the old image left alone, rather
    than an abort."""
    huge = tmp_path / "huge.bin"
    with open(huge, "wb") as h:
        h.truncate(1 << 30)  # sparse: reading it costs memory, not disk
    limit = 256 << 20

    def limit_memory():
        resource.setrlimit(resource.RLIMIT_AS, (limit, limit))

    previous = b"previous image"
    files["out"].write_bytes(previous)
    r = subprocess.run([mkimage, "-o", str(files["out"]), "--loader", str(files["loader"]),
                        "--module", f"kernel={files['kern']}",
                        "--module", f"sigma0={files['sig0']}",
                        "--module", f"roottask={files['root']}", "--module", f"other={huge}"],
                       capture_output=True, text=True, preexec_fn=limit_memory)
    assert r.returncode == 1, r.stderr
    assert r.stderr.startswith("kelvarine-mkimage: ")
    assert r.stderr.count("\n") == 1 and r.stderr.endswith("\n"), r.stderr
    assert files["out"].read_bytes() == previous
    assert os.listdir(files["out"].parent) == ["image.bin"]


def test_non_arm_data_is_fine_as_other_module(run_mkimage, files, tmp_path):
    x86 = patched_payload(tmp_path, files["kern"], "x86.elf", "<H", 18, 3)  # e_machine
    r = run_mkimage("-o", files["out"], "--loader", files["loader"],
                    "--module", f"kernel={files['kern']}", "--module", f"other={x86}")
    assert r.returncode == 0, r.stderr


@pytest.mark.parametrize("args, text", [
    (["--loader", "L", "--module", "kernel=K"], "no output file"),
    (["-o", "O", "--module", "kernel=K"], "no loader"),
    (["-o", "O", "--loader", "L"], "no modules"),
    (["-o", "O", "--loader", "L", "--name", "x", "--module", "kernel=K"], "--name must follow"),
    (["-o", "O", "--loader", "L", "--module", "kern=K"], "unknown module type 'kern'"),
    (["-o", "O", "--loader", "L", "--module", "kernel"], "TYPE=FILE"),
    (["-o", "O", "--loader", "L", "--module", "kernel=K", "--addressing", "odd"],
     "unknown addressing"),
    (["-o", "O", "--loader", "L", "--module", "kernel=K", "--place-module", "1=0x100"],
     "index 1 but only 1 modules"),
    (["-o", "O", "--loader", "L", "--module", "kernel=K", "--place-module", "0=zz"],
     "bad address"),
    (["-o", "O", "--loader", "L", "--module", "kernel=K", "stray"], "unexpected argument"),
    (["-o", "O", "--loader"], "needs an argument"),
    (["--bogus"], "unknown option --bogus"),
    (["--list", "I", "-o", "O"], "--list takes no options for building an image"),
    (["--verify", "I", "--module", "kernel=K"],
     "--verify takes no options for building an image"),
    (["--list", "I", "--unchecked"], "--list takes no options for building an image"),
    (["--list", "I", "--verify", "J"], "--verify: one --list or --verify per run"),
    (["--list"], "option --list needs an argument"),
])
def test_usage_errors(run_mkimage, tmp_path, args, text):
    r = run_mkimage(*args)
    assert r.returncode == 2
    assert text in r.stderr, r.stderr


@pytest.mark.parametrize("args, message", [
    # A short option is named by its letter, wherever it sits in its bundle,
    # whatever the element before it looks like.
    (["-o", "out.img", "-xq"], "unknown option -x"),
    (["-qx"], "unknown option -x"),
    (["-o", "--out", "-xq"], "unknown option -x"),
    # A long option by its word as given, "=value" included; getopt reports
    # an argument to an option that takes none with that option's letter or
    # value, which must not turn it into a short one.
    (["--bogus"], "unknown option --bogus"),
    (["--bogus=1"], "unknown option --bogus=1"),
    (["--quiet=1"], "unknown option --quiet=1"),
    (["--reverse-data=1"], "unknown option --reverse-data=1"),
    # A missing argument: the option itself, not the bundle it ends.
    (["-o"], "option -o needs an argument"),
    (["-qo"], "option -o needs an argument"),
    (["-o", "O", "--loader"], "option --loader needs an argument"),
    (["--place-module"], "option --place-module needs an argument"),
])
def test_bad_option_is_named_as_given(run_mkimage, args, message):
    r = run_mkimage(*args)
    assert r.returncode == 2
    assert r.stderr == (f"kelvarine-mkimage: {message}\n"
                        "Try 'kelvarine-mkimage --help'.\n")

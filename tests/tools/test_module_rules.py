"""The image builder's rules on an image's modules: the kernel, sigma0 and
roottask records first, at most one module of each, names of one word; and
the testing aid --unchecked, which lifts them."""

import pytest

from records import constant
from standard_image import STANDARD, patched_payload, read_built

E_TYPE = 16       # offset of e_type in the ELF header
ET_REL, ET_DYN, ET_CORE = 1, 3, 4


def module_args(*mods):
    """--module arguments for (type, file, name or None, args or None)."""
    args = []
    for typ, path, name, extra in mods:
        args += ["--module", f"{typ}={path}"]
        if name is not None:
            args += ["--name", name]
        if extra is not None:
            args += ["--args", extra]
    return args


def records(f):
    """The records of the image written for the files f: (type flag, name,
    command line, data)."""
    img, _ = read_built(f)
    return [(m.type, img.string(m.name), img.string(m.cmdline),
             img.bytes_at(m.start, m.size)) for m in img.modules]


def type_flag(name):
    return constant({"kernel": "Mod_info_flag_mod_kernel",
                     "sigma0": "Mod_info_flag_mod_sigma0",
                     "roottask": "Mod_info_flag_mod_roottask",
                     "other": "Mod_info_flag_mod_unspec"}[name])


def test_base_modules_are_recorded_first_whatever_the_order_given(run_mkimage, files):
    """The loader hands the first base module's command line to the kernel:
    listed last, the kernel must still get its own."""
    f = files
    r = run_mkimage("-o", f["out"], "--loader", f["loader"], *module_args(
        ("other", f["small"], "data/small", None),
        ("roottask", f["root"], "moe", "--init"),
        ("other", f["big"], None, None),
        ("sigma0", f["sig0"], None, None),
        ("kernel", f["kern"], None, "-nokdg -esc")))
    assert r.returncode == 0, r.stderr
    assert r.stderr == ""
    # Kernel, sigma0, roottask, then the others in the order given.
    order = [STANDARD[i] for i in (0, 1, 2, 4, 3)]
    assert records(f) == [(type_flag(t), name, cmdline, f[key].read_bytes())
                          for t, key, name, cmdline in order]
    # The summary table shows the records' order.
    rows = [line.split() for line in r.stdout.splitlines()[2:]]
    assert [(row[0], row[1], row[-1]) for row in rows] == [
        (str(i), t, name) for i, (t, _, name, _) in enumerate(order)]


def test_unchecked_writes_the_modules_as_given(run_mkimage, files, tmp_path):
    """--unchecked, for images that test the loader: the order given, a
    second sigma0, a relocatable kernel, names with blanks and line feeds,
    and no kernel at all if so given."""
    f = files
    rel = patched_payload(tmp_path, f["kern"], "kernel.o", "<H", E_TYPE, ET_REL)
    given = [("other", f["small"], "data/small", "x=1"),
             ("sigma0", f["sig0"], "sigma 0", None),
             ("kernel", rel, None, "-v"),
             ("sigma0", f["root"], "second\nsigma0", "a b")]
    r = run_mkimage("-o", f["out"], "--loader", f["loader"], "--unchecked",
                    *module_args(*given))
    assert (r.returncode, r.stderr) == (0, ""), r.stderr
    assert records(f) == [
        (type_flag("other"), "data/small", "data/small x=1", f["small"].read_bytes()),
        (type_flag("sigma0"), "sigma 0", "sigma 0", f["sig0"].read_bytes()),
        (type_flag("kernel"), "kernel.o", "kernel.o -v", rel.read_bytes()),
        (type_flag("sigma0"), "second\nsigma0", "second\nsigma0 a b",
         f["root"].read_bytes())]
    # Even so, the summary keeps one line per record.
    rows = r.stdout.splitlines()[2:]
    assert len(rows) == 4 and rows[3].endswith("second\\x0asigma0"), rows

    r = run_mkimage("-o", f["out"], "--loader", f["loader"], "--unchecked",
                    *module_args(("sigma0", f["sig0"], None, None)))
    assert (r.returncode, r.stderr) == (0, "")
    assert [m[0] for m in records(f)] == [type_flag("sigma0")]


def _refused(f, tmp_path):
    """(case, modules, text the message must hold). The kernel, sigma0 and
    roottask files are fine unless the case says otherwise."""
    kern = ("kernel", f["kern"], None, None)
    sig0 = ("sigma0", f["sig0"], None, None)
    root = ("roottask", f["root"], None, None)
    spaced = tmp_path / "my kernel.elf"
    spaced.write_bytes(f["kern"].read_bytes())
    rel = patched_payload(tmp_path, f["kern"], "kernel.o", "<H", E_TYPE, ET_REL)
    core = patched_payload(tmp_path, f["sig0"], "core", "<H", E_TYPE, ET_CORE)
    return [
        ("two kernels", [kern, sig0, root, ("kernel", f["root"], "k2", None)],
         'a second kernel module, "k2"'),
        ("two sigma0", [kern, sig0, ("sigma0", f["root"], "s2", None), root],
         'a second sigma0 module, "s2"'),
        ("two roottasks", [root, kern, sig0, ("roottask", f["sig0"], "r2", None)],
         'a second roottask module, "r2"'),
        ("relocatable kernel", [("kernel", rel, None, None), sig0, root],
         f"{rel}: not an executable or shared object (ELF type 1, a relocatable object)"),
        ("core file as sigma0", [kern, ("sigma0", core, None, None), root],
         f"{core}: not an executable or shared object (ELF type 4, a core file)"),
        ("blank in a name", [kern, sig0, ("roottask", f["root"], "moe rom", None)],
         'the module name "moe rom" (--module roottask='),
        ("blank in a file's name", [("kernel", spaced, None, None), sig0, root],
         'the module name "my kernel.elf" (--module kernel='),
        ("line feed in a name", [kern, sig0, root, ("other", f["small"], "a\nb", None)],
         'the module name "a\\x0ab" (--module other='),
        ("tab in a name", [kern, sig0, root, ("other", f["small"], "a\tb", None)],
         'the module name "a\\x09b"'),
        ("DEL in a name", [kern, sig0, root, ("other", f["small"], "a\x7f", None)],
         'the module name "a\\x7f"'),
        ("empty name", [kern, sig0, root, ("other", f["small"], "", None)],
         'the module name "" (--module other='),
    ]


def test_module_list_mistakes_are_refused_before_anything_is_written(
        run_mkimage, files, tmp_path):
    previous = b"previous image"
    for case, mods, text in _refused(files, tmp_path):
        files["out"].write_bytes(previous)
        r = run_mkimage("-o", files["out"], "--loader", files["loader"],
                        *module_args(*mods))
        assert r.returncode == 1, case
        assert text in r.stderr, (case, r.stderr)
        assert files["out"].read_bytes() == previous, case


@pytest.mark.parametrize("present", [("sigma0", "roottask"), ("sigma0",),
                                     ("roottask",), ()])
def test_a_missing_sigma0_or_roottask_is_a_warning(run_mkimage, files, present):
    keys = {"sigma0": "sig0", "roottask": "root"}
    mods = [("kernel", files["kern"], None, None)]
    mods += [(t, files[keys[t]], None, None) for t in present]
    r = run_mkimage("-o", files["out"], "--loader", files["loader"], "-q",
                    *module_args(*mods))
    assert r.returncode == 0, r.stderr
    missing = [t for t in ("sigma0", "roottask") if t not in present]
    assert r.stderr.splitlines() == [
        f"kelvarine-mkimage: warning: no {t} module (--module {t}=FILE); "
        "the system may not start" for t in missing]
    assert [m[0] for m in records(files)] == [type_flag(t) for t in ("kernel", *present)]


def test_a_shared_object_is_a_base_module_too(run_mkimage, files, tmp_path):
    dyn = patched_payload(tmp_path, files["root"], "root.so", "<H", E_TYPE, ET_DYN)
    r = run_mkimage("-o", files["out"], "--loader", files["loader"], "-q", *module_args(
        ("kernel", files["kern"], None, None), ("sigma0", files["sig0"], None, None),
        ("roottask", dyn, None, None)))
    assert (r.returncode, r.stderr) == (0, "")
    assert records(files)[2][3] == dyn.read_bytes()


def test_warnings_come_only_with_an_image(run_mkimage, files, tmp_path):
    # Without sigma0 and with an input that is missing: the error alone.
    r = run_mkimage("-o", files["out"], "--loader", files["loader"], "-q",
                    *module_args(("kernel", files["kern"], None, None),
                                 ("other", tmp_path / "missing", None, None)))
    assert r.returncode == 1
    assert r.stderr.splitlines() == [
        f"kelvarine-mkimage: {tmp_path / 'missing'}: cannot open: "
        "No such file or directory"], r.stderr
    assert not files["out"].exists()


def test_an_image_that_would_not_boot_as_meant_is_built_with_a_warning(
        run_mkimage, files, tmp_path):
    (tmp_path / "d1").mkdir()
    (tmp_path / "d2").mkdir()
    for d in ("d1", "d2"):
        (tmp_path / d / "cfg").write_text(d)
    sig0 = ("sigma0", files["sig0"], None, None)
    root = ("roottask", files["root"], None, None)
    cases = [
        # Two names that end the same: one name in the image.
        ([("kernel", files["kern"], None, None), sig0, root,
          ("other", tmp_path / "d1/cfg", None, None),
          ("other", tmp_path / "d2/cfg", None, None)],
         'two modules named "cfg" (--module other=' f'{tmp_path}/d1/cfg and '
         f'--module other={tmp_path}/d2/cfg)'),
        # A kernel linked at the loader's own address: the plan's stop.
        ([("kernel", files["loader"], "over", None), sig0, root],
         '"over" [0x01000000, 0x'),
    ]
    for mods, text in cases:
        r = run_mkimage("-o", files["out"], "--loader", files["loader"], "-q",
                        *module_args(*mods))
        assert r.returncode == 0, r.stderr
        (line,) = r.stderr.splitlines()
        assert line.startswith("kelvarine-mkimage: warning: " + text), line
    assert "overlaps \".kelvarine\" [0x01000000, 0x" in line
    assert "of the loader's image at 0x01000000-0x" in line
    assert 'the boot stops with "region overlap" (the plan of raspi2b' in line


def test_only_a_receivers_image_may_carry_no_modules(run_mkimage, files):
    """A loader that waits without a time limit for an image sent over the
    serial line needs nothing of its own: its image is written, listed and
    verified without a module and without warnings. Any other image needs
    its modules (a time limit ends in a boot of them; "-noserial" leaves no
    line to receive on)."""
    f = files
    r = run_mkimage("-q", "-o", f["out"], "--loader", f["loader"],
                    "--cmdline", "-wait -serialboot")
    assert (r.returncode, r.stderr) == (0, ""), r.stderr
    img, _ = read_built(f)
    assert img.num_mods == 0
    r = run_mkimage("--list", f["out"])
    assert r.returncode == 0, r.stderr
    # Behind the loader's build stamp.
    assert r.stdout.splitlines()[2:] == [
        '  loader command line: "-wait -serialboot"',
        "  idx  type          offset        size  md5" + " " * 31
        + "name, command line"]
    r = run_mkimage("--verify", f["out"])
    assert (r.returncode, r.stderr) == (0, ""), r.stderr
    assert r.stdout == f"{f['out']}: 0 modules, every digest matches, the " \
                       "module table is consistent\n"
    for cmdline in ("", "-serialboot=5", "-noserial -serialboot"):
        r = run_mkimage("-o", f["out"], "--loader", f["loader"],
                        "--cmdline", cmdline)
        assert r.returncode == 2, (cmdline, r.stderr)
        assert "no modules (--module TYPE=FILE); only an image whose loader " \
               "waits for one sent over the serial line (--cmdline " \
               "-serialboot) may have none" in r.stderr, (cmdline, r.stderr)

"""The image builder with the files around it: inputs that are no regular
files or too large, checked before they are read; outputs that must not be
replaced; and the temporary file, which no signal leaves behind."""

import os
import resource
import signal
import stat
import subprocess
import time

import pytest

from standard_image import standard_args

TMP_PREFIX = ".kelvarine-mkimage."
MAX_MODULE = 2**32 - 1


def sparse(path, size):
    """A file of `size` zero bytes that takes no disk space."""
    with open(path, "wb") as f:
        f.truncate(size)
    return path


def base_modules(f):
    return ["--module", f"kernel={f['kern']}", "--module", f"sigma0={f['sig0']}",
            "--module", f"roottask={f['root']}"]


def test_inputs_that_are_no_regular_files_are_refused_at_once(run_mkimage, files, tmp_path):
    """A FIFO is refused, not opened to wait for a writer that never comes."""
    fifo = tmp_path / "fifo"
    os.mkfifo(fifo)
    for args in (["--loader", fifo, *base_modules(files)],
                 ["--loader", files["loader"], *base_modules(files),
                  "--module", f"other={fifo}"]):
        r = run_mkimage("-o", files["out"], *args)
        assert r.returncode == 1, r.stderr
        assert f"{fifo}: not a regular file" in r.stderr


def test_sizes_are_checked_before_anything_is_read(mkimage, files, tmp_path):
    """With far less address space than the files' sizes, too large modules
    are refused by their sizes, not by running out of memory on reading."""
    limit = 128 << 20

    def limit_memory():
        resource.setrlimit(resource.RLIMIT_AS, (limit, limit))

    huge = sparse(tmp_path / "4GiB.bin", MAX_MODULE + 1)
    # Each fits a record, together they do not fit below 4 GiB.
    parts = [sparse(tmp_path / f"part{i}.bin", 2 << 30) for i in range(3)]
    cases = [
        ([huge], f"{huge}: module of {MAX_MODULE + 1} bytes; the limit is {MAX_MODULE}"),
        (parts, "bytes; behind the loader there are"),
    ]
    for others, text in cases:
        args = [mkimage, "-q", "-o", files["out"], "--loader", files["loader"],
                *base_modules(files)]
        for p in others:
            args += ["--module", f"other={p}"]
        r = subprocess.run(list(map(str, args)), capture_output=True, text=True,
                           preexec_fn=limit_memory, timeout=60)
        assert r.returncode == 1, r.stderr
        assert text in r.stderr, r.stderr
        assert not files["out"].exists()


def _outputs(f, tmp_path):
    """(case, output path, what must be unchanged afterwards: a function
    returning a comparable state)."""
    d = f["out"].parent
    fifo = d / "fifo"
    os.mkfifo(fifo)
    link_target = tmp_path / "target.img"
    link_target.write_bytes(b"target")
    link = d / "link.img"
    link.symlink_to(link_target)
    folder = d / "folder"
    folder.mkdir()
    hard = d / "hard-link"
    os.link(f["root"], hard)
    # A node of the machine's null device, where one may be made (root):
    # the tool once replaced /dev/null itself.
    null = d / "null"
    try:
        os.mknod(null, stat.S_IFCHR | 0o666, os.makedev(1, 3))
    except PermissionError:
        null = None

    def state(p):
        return lambda: (stat.S_IFMT(os.lstat(p).st_mode),
                        p.read_bytes() if p.is_file() else None)

    devices = [] if null is None else [
        ("a device", null, "the output exists and is not a regular file", state(null))]
    return devices + [
        ("a FIFO", fifo, "the output exists and is not a regular file", state(fifo)),
        ("a symbolic link", link, "the output is a symbolic link", state(link)),
        ("a directory", folder, "the output exists and is not a regular file",
         state(folder)),
        ("the loader", f["loader"], "the output is an input as well (--loader",
         state(f["loader"])),
        ("a module, spelt otherwise", f["kern"].parent / "." / f["kern"].name,
         "the output is an input as well (--module kernel=", state(f["kern"])),
        ("a hard link to a module", hard,
         "the output is an input as well (--module roottask=", state(f["root"])),
    ]


def test_outputs_that_must_not_be_replaced_are_refused(run_mkimage, files, tmp_path):
    for case, out, text, state in _outputs(files, tmp_path):
        before = state()
        args = standard_args(files)
        args[1] = out
        r = run_mkimage(*args)
        assert r.returncode == 1, (case, r.stderr)
        assert f"{out}: {text}" in r.stderr, (case, r.stderr)
        assert state() == before, case
        for d in {out.parent, files["out"].parent}:
            assert not [n for n in os.listdir(d) if n.startswith(TMP_PREFIX)], case


def _signal_during_write(mkimage, files, data, sig):
    """Runs the tool and sends `sig` once its temporary file appears.
    Returns (whether the signal was sent, exit status)."""
    out_dir = files["out"].parent
    args = standard_args(files, "-q", "--module", f"other={data}")
    p = subprocess.Popen(list(map(str, [mkimage, *args])),
                         stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                         preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL))
    sent = False
    deadline = time.monotonic() + 60
    while p.poll() is None and time.monotonic() < deadline:
        if any(n.startswith(TMP_PREFIX) for n in os.listdir(out_dir)):
            p.send_signal(sig)
            sent = True
            break
    p.communicate(timeout=60)
    return sent, p.returncode


@pytest.mark.parametrize("sig", [signal.SIGTERM, signal.SIGINT])
def test_a_signal_during_the_write_removes_the_temporary_file(
        mkimage, files, tmp_path, sig):
    """The signal ends the tool as it would have without a handler, the old
    image stays, no temporary file remains. The write must last long enough
    to be caught: the data module grows until it does."""
    previous = b"previous image"
    for size in (64 << 20, 256 << 20, 1 << 30):
        files["out"].write_bytes(previous)
        sent, status = _signal_during_write(
            mkimage, files, sparse(tmp_path / "data.bin", size), sig)
        assert os.listdir(files["out"].parent) == ["image.bin"]
        if sent and files["out"].read_bytes() == previous:
            break
    else:
        pytest.fail("the tool always finished before the signal came")
    assert status == -sig

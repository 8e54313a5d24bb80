"""--plan: the loader's start-up run on the host by kelvarine-plan, for the
emulator's boards, a revision code or a given RAM size; the plan's exit
status and its end where the loader would stop; the options around it.
The boot cases in tests/boot/test_plan.py compare plans with real boots."""

import re

import pytest

from shared import MACHINES, PLAIN_PROMPT, PLAN_STOPS
from standard_image import standard_args

RAM_LINE = re.compile(r"  RAM: ([0-9a-f]{16}) - ([0-9a-f]{16}): \d+kB")


def ram_of(out):
    return [(int(m.group(1), 16), int(m.group(2), 16))
            for m in map(RAM_LINE.fullmatch, out.split("\n")) if m]


def kernel_only(f, cmdline=""):
    return ["-q", "-o", f["out"], "--loader", f["loader"], "--cmdline", cmdline,
            "--module", f"kernel={f['kern']}"]


@pytest.mark.parametrize("machine", MACHINES)
def test_an_emulated_board_has_the_board_lines_and_ram_of_its_firmware(
        run_mkimage, files, machine):
    assert run_mkimage(*kernel_only(files)).returncode == 0
    r = run_mkimage("--plan", machine, files["out"])
    b = MACHINES[machine]
    assert (f"  Raspberry Pi Model {b.model}, Rev {b.rev}, {b.memory_mb}MB, "
            f"SoC {b.soc} [{b.revision:x}]") in r.stdout.split("\n")
    assert ram_of(r.stdout) == [(begin, end - 1) for begin, end in b.ram]


# A Pi 4's revision code: the first GiB less the VideoCore's 76 MiB, and the
# RAM above it from the code's memory size and revision (up to the loader's
# 32-bit limit).
PI4 = {
    "a03111": [(0, 0x3B3FFFFF)],
    "b03112": [(0, 0x3B3FFFFF), (0x40200000, 0x7FFFFFFF)],
    "c03112": [(0, 0x3B3FFFFF), (0x40200000, 0xBCFFFFFF)],
    "d03114": [(0, 0x3B3FFFFF), (0x4C000000, 0xBCFFFFFF)],
}


@pytest.mark.parametrize("code", PI4)
def test_a_revision_code_selects_the_ram_above_the_first_gib(
        run_mkimage, files, code):
    assert run_mkimage(*kernel_only(files)).returncode == 0
    r = run_mkimage("--plan", code, files["out"])
    assert ram_of(r.stdout) == PI4[code]
    assert f"SoC BCM2711 [{code}]" in r.stdout


def test_ram_replaces_the_firmware_share(run_mkimage, files):
    assert run_mkimage(*kernel_only(files)).returncode == 0
    r = run_mkimage("--plan", "raspi2b", "--ram", "256M", files["out"])
    assert ram_of(r.stdout) == [(0, 0x0FFFFFFF)]
    r = run_mkimage("--plan", "b03112", "--ram", "0x30000000", files["out"])
    assert ram_of(r.stdout) == [(0, 0x2FFFFFFF), (0x40200000, 0x7FFFFFFF)]


# Loader command line of a kernel-only image: the loader's message (a
# line of the plan), as in the loader's sources.
STOPPING = {
    "-modaddr 0x3bff0000": "fatal: could not find free RAM region for modules",
    "-mem=1M@0 -modaddr 0x2000": "Binary outside memory",
}


@pytest.mark.parametrize("cmdline", STOPPING)
def test_where_the_loader_stops_its_message_ends_the_plan_with_status_1(
        run_mkimage, files, cmdline):
    r = run_mkimage(*kernel_only(files, cmdline), "--plan", "raspi0")
    assert r.returncode == 1, r.stderr
    lines = r.stdout.split("\n")
    assert STOPPING[cmdline] in lines
    # Not a terminal: the prompt without its bold.
    assert "\x1b" not in r.stdout
    assert lines[lines.index(PLAIN_PROMPT) + 1:] == ["Rebooting.", "", PLAN_STOPS, ""]
    assert "the loader would stop booting on raspi0" in r.stderr
    # The image is written all the same: the plan only reports.
    assert files["out"].stat().st_size > 0


def test_a_region_overlap_is_the_loaders_report_and_stop(run_mkimage, files):
    # The standard image's three base modules are one payload at one address.
    r = run_mkimage(*standard_args(files), "--plan", "raspi2b")
    assert r.returncode == 1
    lines = r.stdout.split("\n")
    at = lines.index("region overlap")
    assert lines[at - 1].startswith("    [")
    assert any(l.startswith("  overlaps with:") for l in lines[:at])
    # The summary of the build comes first, the plan behind it.
    assert lines[0].startswith(str(files["out"]))


def test_a_kernel_without_a_kip_stops_the_plan_where_the_loader_looks(
        run_mkimage, files):
    # The fake payload has no KIP: the loader stops when it looks for it.
    assert run_mkimage(*kernel_only(files)).returncode == 0
    r = run_mkimage("--plan", "raspi2b", files["out"])
    assert r.returncode == 1
    assert "could not find kernel info page, maybe your kernel is too old" \
        in r.stdout.split("\n")


@pytest.mark.parametrize("args, message", [
    (["--ram", "256M"], "--ram needs --plan"),
    (["--plan", "", "x.img"], "--plan wants a board"),
    (["--plan", "raspi2b", "--ram", "12X"], "bad --ram size"),
    (["--plan", "raspi2b", "--ram", "0"], "bad --ram size"),
    (["--plan", "raspi2b", "--ram", "5G"], "bad --ram size"),
    (["--plan", "raspi2b", "--list", "x.img"], "--plan and --list"),
    (["--plan", "raspi2b", "a.img", "b.img"], "unexpected argument 'a.img'"),
    # --plan forgotten: its usage, not the image as an unexpected argument.
    (["--plan-svg", "a.svg", "boot.img"], "--plan-svg needs --plan: "
     "kelvarine-mkimage --plan BOARD [--ram SIZE] [--plan-svg FILE] IMAGE"),
    (["--ram", "900M", "boot.img"], "--ram needs --plan: kelvarine-mkimage"),
    (["--plan", "raspi2b", "--ram", "1.5G"], "bad --ram size '1.5G': a whole "
     "number of bytes, or of K, M or G (1.5G is --ram 1536M)"),
    (["--plan", "raspi2b", "--cmdline", "-wait", "x.img"],
     "--plan takes no options for building an image"),
])
def test_a_bad_plan_request_is_a_usage_error(run_mkimage, args, message):
    r = run_mkimage(*args)
    assert r.returncode == 2
    assert message in r.stderr


@pytest.mark.parametrize("args, message", [
    (["--plan", "raspi5"], "unknown board 'raspi5': BOARD is one of the "
     "emulator's machines (raspi0, raspi1ap, raspi2b, raspi3b, raspi3ap"),
    (["--plan", "a21041x"], "unknown board 'a21041x'"),
    (["--plan", "123456789"], "board revision code '123456789' is wider than 32 bits"),
    # A typo of a21041: an old-style code beyond the table.
    (["--plan", "a2104"], "board revision code 'a2104' is no known board "
     "(an old-style code, model Unknown)"),
    (["--plan", "1"], "board revision code '1' is no known board (an old-style "
     "code, model N/A)"),
    (["--plan", "a24041"], "is no known board (model 2B, SoC Unknown, memory code 2)"),
    (["--plan", "e21041"], "is no known board (model 2B, SoC BCM2836, memory code 6)"),
    (["--plan", "raspi2b", "--ram", "2000M"],
     "--ram 2000 MiB is more than the board's 1024 MiB"),
    (["--plan", "d03114", "--ram", "1025M"],
     "--ram 1025 MiB is more than the board's 1024 MiB in its first GiB"),
    (["--plan", "raspi0", "--ram", "513M"], "more than the board's 512 MiB"),
    (["--plan", "raspi2b", "--ram", "900"],
     "bad --ram size '900': less than a page (4096 bytes); a size wants its "
     "unit, for example --ram 900M"),
    (["--plan", "raspi2b", "--ram", "2K"], "less than a page"),
])
def test_a_board_that_cannot_be_is_a_usage_error_before_anything_is_done(
        run_mkimage, files, args, message):
    build = kernel_only(files)
    for cmd in ([*args, files["out"]], [*build, *args]):
        r = run_mkimage(*cmd)
        assert r.returncode == 2, r.stderr
        assert message in r.stderr, r.stderr
        assert "Try 'kelvarine-mkimage --help'." in r.stderr
        assert not files["out"].exists()
    if "unknown board" in message:
        assert "or a board revision code in hex as the firmware reports it" in r.stderr


def test_a_plan_without_an_image_names_the_missing_image(run_mkimage):
    r = run_mkimage("--plan", "raspi2b")
    assert r.returncode == 2
    assert "--plan raspi2b: no image to plan (--plan raspi2b IMAGE, or build " \
        "one with -o OUT --module ...)" in r.stderr


def test_an_old_style_code_has_its_own_memory_size(run_mkimage, files):
    assert run_mkimage(*kernel_only(files)).returncode == 0
    for code, mb in (("0002", 256), ("000e", 512)):
        r = run_mkimage("--plan", code, files["out"])
        assert re.search(rf"^  Raspberry Model 1 B, Rev \d\.\d, {mb}MB$",
                         r.stdout, re.M), r.stdout
        assert ram_of(r.stdout) == [(0, ((mb - 64) << 20) - 1)]


def test_modules_too_large_for_the_board_are_put_beside_its_ram(
        run_mkimage, files, tmp_path):
    big = tmp_path / "big.bin"
    with open(big, "wb") as f:
        f.truncate(20 << 20)
    r = run_mkimage(*kernel_only(files, "-modaddr 0x02000000"), "--module",
                    f"other={big}", "--plan", "raspi0", "--ram", "40M")
    assert r.returncode == 1
    assert "fatal: could not find free RAM region for modules" in r.stdout
    # The loader's text stays; the tool's own line names the sizes in MiB.
    assert re.search(r"^kelvarine-mkimage: the modules take 20\.\d MiB together "
                     r"\(0x[0-9a-f]+ bytes\); raspi0 has 8\.0 MiB of RAM from "
                     r"the module address 0x02000000 on \(40\.0 MiB in all\)",
                     r.stderr, re.M), r.stderr


def test_an_image_larger_than_the_boards_ram_is_refused_before_the_loader_runs(
        run_mkimage, files, tmp_path):
    big = tmp_path / "big.bin"
    with open(big, "wb") as f:
        f.truncate(20 << 20)
    svg = tmp_path / "map.svg"
    r = run_mkimage(*kernel_only(files), "--module", f"other={big}",
                    "--plan", "raspi0", "--ram", "24M", "--plan-svg", svg)
    assert r.returncode == 1
    # Not the loader's console: its code never ran on an image cut short.
    assert r.stdout == "", r.stdout
    refusal = (f"{files['out']}: 20.0 MiB, larger than raspi0 can hold: the "
               "loader runs the image from 0x01000000 on, in the RAM its "
               "firmware reports from 0 up to 24.0 MiB (8.0 MiB for the image)")
    assert f"kelvarine-mkimage: {refusal}\n" in r.stderr, r.stderr
    picture = svg.read_text()
    assert refusal in picture and "0x01800000 (24.0 MiB)" in picture

"""The command lines checked before the image is written, by the loader's
own parsing (kelvarine-plan, 32-bit): the loader's line must hold only its
options with values it parses whole and accepts; options of the kernel's
line that the loader does not know are a warning."""

import pytest

from standard_image import standard_args


def with_cmdline(f, loader_cmdline, kernel_args="-nokdg"):
    args = standard_args(f)
    args[args.index("--cmdline") + 1] = loader_cmdline
    args[args.index("-nokdg -esc")] = kernel_args
    return args


REFUSED = {
    "-modaddr=junk": '"-modaddr=junk": the address is not a number',
    "-modaddr 0x2000000junk": '"-modaddr 0x2000000junk": the address is not a number',
    "-modaddr": '"-modaddr": no address follows',
    "-modaddr:0x2000000": '"-modaddr:0x2000000": not an option of the loader',
    "-modaddr=0xfffff001": '"-modaddr=0xfffff001": the address lies in the last page',
    "-mem=garbage": '"-mem=garbage": not SIZE@OFFSET',
    "-mem=0@0": '"-mem=0@0": not SIZE@OFFSET',
    "-mem=64M@": '"-mem=64M@": not SIZE@OFFSET',
    "-mem=64M@0x10x": '"-mem=64M@0x10x": not SIZE@OFFSET',
    "-mem=3G@2G": '"-mem=3G@2G": the RAM reaches beyond 4 GiB',
    "-maxmem=0": '"-maxmem=0": a cap of 0 MiB leaves no RAM',
    "-maxmem=lots": '"-maxmem=lots": not a number of MiB',
    "-presetmem=zz": '"-presetmem=zz": not a number',
    "-presetmem=0x100": '"-presetmem=0x100": not a byte value',
    "-wait -frobnicate": '"-frobnicate": not an option of the loader (',
    "-waitx": '"-waitx": not an option of the loader; did you mean "-wait"?',
    "-noserail": '"-noserail": not an option of the loader; '
                 'did you mean "-noserial"?',
    "-mem64M@0": '"-mem64M@0": not an option of the loader; '
                 'did you mean "-mem="?',
    "-maxmen=256": '"-maxmen=256": not an option of the loader; '
                   'did you mean "-maxmem="?',
    "-serialboot=0": '"-serialboot=0": not "-serialboot" or '
                     '"-serialboot=SECONDS" with 1 to 3600 seconds',
    "-serialboot=3601": '"-serialboot=3601": not "-serialboot" or',
    "-serialboot=10s": '"-serialboot=10s": not "-serialboot" or',
    "-serialboot=": '"-serialboot=": not "-serialboot" or',
    "-serialbootx": '"-serialbootx": not "-serialboot" or',
}


@pytest.mark.parametrize("cmdline", REFUSED)
def test_a_bad_loader_option_is_refused_naming_it(run_mkimage, files, cmdline):
    r = run_mkimage(*with_cmdline(files, cmdline))
    assert r.returncode == 1, r.stderr
    assert "--cmdline: " + REFUSED[cmdline] in r.stderr
    assert not files["out"].exists()


def test_the_check_stops_at_an_unknown_word_with_one_error(run_mkimage, files):
    # The value behind a mistyped option is not a second error, nor is
    # anything further on.
    r = run_mkimage(*with_cmdline(files, "-wait -modadr 0x01800000 -mem=junk"))
    assert r.returncode == 1
    errors = [l for l in r.stderr.splitlines() if "--cmdline:" in l]
    assert len(errors) == 1, r.stderr
    assert '"-modadr": not an option of the loader; did you mean "-modaddr"?' \
        in errors[0]


def test_every_loader_option_with_a_good_value_is_accepted(run_mkimage, files):
    r = run_mkimage(*with_cmdline(
        files, "-noserial -wait -verify -mem=64M@0 -mem=0x1000000@0x8000000 "
               "-maxmem=256 -maxmem=256M -modaddr 0x02000000 -modaddr=0x3000000 "
               "-presetmem=0xff -serialboot=3600"))
    assert (r.returncode, r.stderr) == (0, "")
    r = run_mkimage(*with_cmdline(files, "-serialboot"))
    assert (r.returncode, r.stderr) == (0, "")


def test_unknown_kernel_options_are_a_warning(run_mkimage, files):
    r = run_mkimage(*with_cmdline(
        files, "", "-nokdg -kmemsize 4096 -out_buf=x -kdg_cmd=go -frob "
                   "-utest_opts=a,b plain -nokgd -kmemsiz=8 -utest_opt=x"))
    assert r.returncode == 0, r.stderr
    unknown = "kelvarine-mkimage: warning: the kernel's command line: " \
              '"{}": not a kernel option the loader knows'
    assert r.stderr.splitlines() == [
        "kelvarine-mkimage: warning: the kernel's command line: "
        '"-out_buf=x": the value "x" is not a number',
        unknown.format("-frob"),
        # A misspelling, as the loader's own options have it.
        unknown.format("-nokgd") + '; did you mean "-nokdg"?',
        unknown.format("-kmemsiz=8") + '; did you mean "-kmemsize"?',
        unknown.format("-utest_opt=x") + '; did you mean "-utest_opts="?',
    ]


# A kernel word as the loader reads it: matched by its beginning, as a
# longer word sets the option it begins with; a valued option needs a blank
# or "=" behind its name.
KERNEL_WORDS = {
    "-waitx": '"-waitx": the loader reads it as "-wait"',
    "-escape": '"-escape": the loader reads it as "-esc"',
    "-kdg_never_stopped": '"-kdg_never_stopped": the loader reads it as '
                          '"-kdg_never_stop"',
    "-kmemsizeX=5": '"-kmemsizeX=5": not a kernel option the loader knows; '
                    'did you mean "-kmemsize"?',
    "-nokgd": '"-nokgd": not a kernel option the loader knows; '
              'did you mean "-nokdg"?',
    "-frob": '"-frob": not a kernel option the loader knows',
}


@pytest.mark.parametrize("word", KERNEL_WORDS)
def test_a_kernel_word_is_judged_by_the_loaders_matching(
        run_mkimage, files, word):
    r = run_mkimage(*with_cmdline(files, "", "-nokdg " + word))
    assert r.returncode == 0, r.stderr
    assert r.stderr.splitlines() == [
        "kelvarine-mkimage: warning: the kernel's command line: "
        + KERNEL_WORDS[word]], r.stderr


def test_kernel_words_the_loader_reads_as_spelled_are_no_warning(
        run_mkimage, files):
    r = run_mkimage(*with_cmdline(
        files, "", "-nokdg -serial_esc -esc -kmemsize 12 -tbuf_entries=0x20 "
                   "-kdg_cmd JS -utest_opts=a,b plain"))
    assert (r.returncode, r.stderr) == (0, "")


@pytest.mark.parametrize("args, first, later", [
    # Not a value of "-kmemsize" to the loader, and the later one unread.
    ("-kmemsizeX=5 -kmemsize=64", "-kmemsizeX=5", "-kmemsize=64"),
    ("-kmemsize=5 -nokdg -kmemsize 64", "-kmemsize=5", "-kmemsize"),
    ("-kdg_cmd=go -kdg_cmd=stop", "-kdg_cmd=go", "-kdg_cmd=stop"),
])
def test_a_word_that_hides_a_later_value_is_named_with_it(
        run_mkimage, files, args, first, later):
    r = run_mkimage(*with_cmdline(files, "", args))
    assert r.returncode == 0, r.stderr
    name = later.split("=")[0]
    assert (f'kelvarine-mkimage: warning: the kernel\'s command line: '
            f'"{first}" hides "{later}" from the loader, which reads '
            f'"{name}" at its first occurrence only') \
        in r.stderr.splitlines(), r.stderr


def test_unchecked_stores_bogus_command_lines(run_mkimage, files):
    r = run_mkimage(*with_cmdline(files, "-modaddr=junk", "-frob"),
                    "--unchecked")
    assert (r.returncode, r.stderr) == (0, "")

"""The console demo (`make run`): builds a boot image with the demo kernel
(the verifier kernel with its readable report), sigma0, the roottask and a
data module with a command line, boots it in the emulated Raspberry Pi 2 the
way the board's firmware does (image at 0x8000, entered in HYP mode, the
other cores held back) and shows the console live, from the loader's banner
to the kernel's summary. The kernel resets the board when it is done, which
ends the emulator (-no-reboot); a timeout ends it otherwise. No input is
needed.

Exit status 0 when the kernel reports that all its checks passed.

With `--image FILE` it only writes the demo image to FILE (`make sdcard`,
`make debug`).
"""

import argparse
import pathlib
import shutil
import sys
import tempfile
import time

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
sys.path.insert(0, str(HERE.parent / 'payloads'))
sys.path.insert(0, str(HERE.parent / 'common'))

import boot_harness             # noqa: E402
import images                   # noqa: E402
import payload_paths            # noqa: E402

MACHINE = 'raspi2b'
LOAD = 'low'                    # 0x8000, where the firmware puts the image
ENTRY = 'firmware'
TIMEOUT = 30.0                  # seconds for the whole boot
POLL = 0.05
PASSED = 'Kernel: all checks passed'
DATA_TEXT = b'Kelvarine demo data module: any file can travel as a module.\n'


def say(text):
    print(f'[demo] {text}', flush=True)


def missing(what):
    say(f'{what} is not built; run "make host arm" first')
    return 2


def demo_image(directory):
    p = payload_paths.payload
    data = pathlib.Path(directory) / 'demo-data.txt'
    data.write_bytes(DATA_TEXT * 20)
    mods = [images.Module('kernel', p('kernel-demo'), name='kernel-demo.elf'),
            images.Module('sigma0', p('sigma0')),
            images.Module('roottask', p('roottask')),
            images.Module('other', data, args='greeting=hello lang=en')]
    return images.make_image(pathlib.Path(directory) / 'demo.img', mods)


def show_live(boot, deadline):
    """Copies the console to the terminal until the emulator ends or the
    deadline passes; returns how much was shown."""
    shown = 0
    while True:
        text = boot.output
        if len(text) > shown:
            sys.stdout.write(text[shown:])
            sys.stdout.flush()
            shown = len(text)
        if not boot.running or time.monotonic() > deadline:
            return shown
        time.sleep(POLL)


def write_image(out):
    """Writes the demo image to `out`."""
    out = pathlib.Path(out)
    out.parent.mkdir(parents=True, exist_ok=True)
    with tempfile.TemporaryDirectory(prefix='kelvarine-demo-') as d:
        shutil.copyfile(demo_image(d), out)
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n\n')[0])
    parser.add_argument('--image', metavar='FILE',
                        help='write the demo image to FILE instead of booting it')
    args = parser.parse_args()
    if payload_paths.payload_dir() is None:
        return missing('the test payloads')
    if not images.LOADER_ELF.exists():
        return missing(str(images.LOADER_ELF))
    if not images.MKIMAGE.exists():
        return missing(str(images.MKIMAGE))
    if args.image:
        return write_image(args.image)
    with tempfile.TemporaryDirectory(prefix='kelvarine-demo-') as d:
        image = demo_image(d)
        say(f'booting kernel-demo.elf, sigma0, roottask and a data module on '
            f'an emulated {MACHINE}: image at 0x8000, firmware-style entry, '
            f'at most {TIMEOUT:.0f} s')
        boot = boot_harness.Boot(image, machine=MACHINE, load=LOAD,
                                 entry=ENTRY, secondaries='hold',
                                 timeout=TIMEOUT)
        try:
            boot.start()
            shown = show_live(boot, time.monotonic() + TIMEOUT)
            end = boot.wait_end(timeout=2.0)
            rest = boot.output[shown:]
            if rest:
                sys.stdout.write(rest)
            if boot.output and not boot.output.endswith('\n'):
                sys.stdout.write('\n')
            passed = PASSED in boot.lines
        finally:
            boot.close()
    if end == 'reset':
        how = 'the kernel reset the board'
    elif end == 'timeout':
        how = f'no end after {TIMEOUT:.0f} s, emulator stopped'
    else:
        how = f'the emulator ended ({end!r})'
    verdict = 'all kernel checks passed' if passed else 'kernel checks FAILED'
    say(f'{how}; {verdict}')
    return 0 if passed and end == 'reset' else 1


if __name__ == '__main__':
    sys.exit(main())

"""The demo image of `make run`: the demo kernel (the verifier kernel with
its readable report), sigma0, the roottask and a data module with a command
line, built with the image tool.

    demo.py --image FILE [--serialboot SECONDS | --serialboot forever]

writes it to FILE (`make demo-image`, `make sdcard`); `run_image.py --demo`
boots it. With --serialboot its loader first waits that many seconds for an
image sent over the serial line by YMODEM ("-serialboot=SECONDS"); with
--serialboot forever it is a receiver without modules, waiting until an
image comes ("-serialboot").
"""

import argparse
import pathlib
import shutil
import sys
import tempfile

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
sys.path.insert(0, str(HERE.parent / 'payloads'))
sys.path.insert(0, str(HERE.parent / 'common'))

import images                   # noqa: E402
import payload_paths            # noqa: E402

# Any file can travel as a module.
DATA = HERE / 'demo-data.txt'


def say(text):
    print(f'[demo] {text}', flush=True)


def missing(what):
    say(f'{what} is not built; run "make host arm" first')
    return 2


# --serialboot's value that waits without a time limit.
FOREVER = 'forever'


def demo_image(directory, serialboot=None):
    """The demo image in `directory`; the README's command in "Building an
    image" makes the same bytes. `serialboot`: see --serialboot."""
    p = payload_paths.payload
    mods = [images.Module('kernel', p('kernel-demo')),
            images.Module('sigma0', p('sigma0')),
            images.Module('roottask', p('roottask')),
            images.Module('other', DATA, args='greeting=hello lang=en')]
    cmdline = ''
    if serialboot == FOREVER:
        cmdline, mods = '-serialboot', []
    elif serialboot is not None:
        cmdline = f'-serialboot={serialboot}'
    return images.make_image(pathlib.Path(directory) / 'demo.img', mods,
                             cmdline)


def write_image(out, serialboot=None):
    """Writes the demo image to `out`."""
    out = pathlib.Path(out)
    out.parent.mkdir(parents=True, exist_ok=True)
    with tempfile.TemporaryDirectory(prefix='kelvarine-demo-') as d:
        try:
            image = demo_image(d, serialboot)
        except RuntimeError as e:
            # The image tool names what it refuses.
            say(f'SERIALBOOT={serialboot}: {str(e).splitlines()[-1]}')
            say(f'SERIALBOOT=SECONDS (1 to 3600) waits that long, '
                f'SERIALBOOT={FOREVER} writes a receiver without modules')
            return 2
        shutil.copyfile(image, out)
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n\n')[0])
    parser.add_argument('--image', metavar='FILE', required=True,
                        help='where to write the demo image')
    parser.add_argument('--serialboot', metavar='SECONDS',
                        help='wait that long for an image sent by YMODEM, '
                             f'or "{FOREVER}": a receiver without modules')
    args = parser.parse_args()
    if payload_paths.payload_dir() is None:
        return missing('the test payloads')
    if not images.LOADER_ELF.exists():
        return missing(str(images.LOADER_ELF))
    if not images.MKIMAGE.exists():
        return missing(str(images.MKIMAGE))
    return write_image(args.image, args.serialboot)


if __name__ == '__main__':
    sys.exit(main())

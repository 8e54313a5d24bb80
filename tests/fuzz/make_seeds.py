#!/usr/bin/python3
"""Writes the seed corpus of the fuzz harnesses (tests/fuzz/corpus/) from
the built payloads and the image tool's test images: `make host arm` first.
The seeds are kept in the repository; run this again only to renew them."""

import pathlib
import shutil
import struct
import subprocess

REPO = pathlib.Path(__file__).resolve().parents[2]
CORPUS = REPO / 'tests' / 'fuzz' / 'corpus'
PAYLOADS = REPO / 'build' / 'arm' / 'tests' / 'payloads'
TOOL_TESTS = REPO / 'build' / 'host' / 'tests' / 'tools'

IMAGE_INFO_MAGIC = b'<< Tarq Kelvarine Image Info >>\0'
# Image_info: magic, crc32, version, flags, start_of_binary, end_of_binary,
# module_data_start, bin_addr_end_bin, module_header, attrs.
IMAGE_INFO = struct.Struct('<32sIIQQQQQQQ')


def put(harness, name, data):
    d = CORPUS / harness
    d.mkdir(parents=True, exist_ok=True)
    (d / name).write_bytes(data)


def stripped_elf(name):
    out = CORPUS / 'elf_walker' / f'{name}.elf'
    out.parent.mkdir(parents=True, exist_ok=True)
    subprocess.run(['arm-none-eabi-objcopy', '--strip-all',
                    str(PAYLOADS / f'{name}.elf'), str(out)], check=True)
    return out


def module_table_seed(image):
    """Image_info and the image from its module data on: the first byte
    the harness sees is the module data's."""
    data = image.read_bytes()
    at = data.index(IMAGE_INFO_MAGIC)
    f = list(IMAGE_INFO.unpack_from(data, at))
    start, mds, header = f[4], f[6], f[8]
    cut = mds - start
    f[4] = start + cut
    f[8] = header - cut
    return IMAGE_INFO.pack(*f) + data[cut:]


def main():
    shutil.rmtree(CORPUS, ignore_errors=True)
    for name in ('kernel', 'sigma0', 'roottask-dyn'):
        stripped_elf(name)

    put('module_table', 'relative', module_table_seed(
        TOOL_TESTS / 'images' / 'relative.img'))

    for name, text in {
            'all': '-wait -mem=64M@0 -mem=0x100000@0x200000 -maxmem=512 '
                   '-modaddr 0x02000000 -presetmem=0xaa',
            'modaddr_eq': '-modaddr=0x1800000 -maxmem=4096',
            'mem_suffixes': '-mem=1G@0x40000000 -mem=512K@4k -mem=0x10@',
            'noserial': '-noserial -modaddr',
    }.items():
        put('loader_options', name, text.encode())

    for name, text in {
            'bools': 'kernel -wait -serial_esc -noserial -noscreen -esc '
                     '-nokdg -nohlt -apic -loadcnt -watchdog -irq0 -nosfn '
                     '-kdg_never_stop',
            'numbers': 'kernel -kmemsize 1024 -tbuf_entries=64 -out_buf 0x10',
            'kdg_cmd': 'kernel -kdg_cmd=gdb -kdg_cmd x',
    }.items():
        put('kcmdline', name, text.encode())

    put('utest_feature', 'two_placeholders',
        b'Morvek 1.0\0utest_opts=xxxxxxxxxxxx\0arm:hyp\0utest_opts=yy\0\0'
        b'kernel -utest_opts=abcdef -nokdg')

    # Revision code, ARM memory base and size, as the firmware answers.
    for name, words in {
            'pi1b': (0x000e, 0, 0x1c000000),
            'zero': (0x900093, 0, 0x1c000000),
            'pi2b': (0xa21041, 0, 0x3c000000),
            'pi3b': (0xa02082, 0, 0x3c000000),
            'pi4_4g': (0xc03111, 0, 0x3c000000),
            'pi4_8g': (0xd03114, 0, 0x3c000000),
    }.items():
        put('board_revision', name, struct.pack('<III', *words))

    for name in ('fake_loader', 'payload'):
        put('mkimage_elf', name, (TOOL_TESTS / f'{name}.elf').read_bytes())


if __name__ == '__main__':
    main()

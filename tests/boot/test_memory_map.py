"""Boot cases of the memory map: the board's RAM from the firmware mailbox,
RAM maps given by "-mem=" on the image's command line, the "-maxmem=" cap
and the RAM list's address limit, and a module that lies over another."""

import pytest

from boot_harness import all_configs, configs
from images import (data_module, make_image, needs_loader,
                    needs_mkimage, placeholder_kernel, read_image)
from ram_map import (REGION_LIST, board_lines, board_map_lines,
                     dropping_line, limiting_line, ram_lines, region_line,
                     region_list_line, reserved_before)
from shared import BANNER, BUILD_LINE, MACHINES, PROMPT, MiB

pytestmark = [needs_loader, needs_mkimage]

ADDRESS_LIMIT = '3024 MB address limit'


@pytest.fixture(scope='module')
def image_for(tmp_path_factory):
    """image_for(cmdline, options=()): an image with the placeholder kernel
    (module 0) and a data module of 5000 bytes (module 1), made once per
    command line and image-tool options."""
    made = {}

    def make(cmdline, options=()):
        key = (cmdline, tuple(options))
        if key not in made:
            d = tmp_path_factory.mktemp('image')
            made[key] = make_image(d / 'kelvarine.img',
                                   [placeholder_kernel(), data_module(d)],
                                   cmdline=cmdline,
                                   # the malformed "-mem=" options too
                                   options=['--unchecked', *options])
        return made[key]
    return make


@configs(machines=tuple(MACHINES))
def test_without_mem_options_the_firmware_gives_board_and_ram(
        boot, image_for, cfg):
    b = boot(image_for(''), **cfg)
    b.expect_lines([BANNER, BUILD_LINE, *board_map_lines(cfg['machine'])])


# Two "-mem=" regions inside each board's RAM, so that the boot could go on.
MEM_PAIRS = {
    'raspi2b': ('-mem=64M@0 -mem=256M@0x20000000',
                [(0, 64 * MiB), (0x20000000, 256 * MiB)]),
    'raspi0': ('-mem=64M@0 -mem=256M@0x8000000',
               [(0, 64 * MiB), (0x8000000, 256 * MiB)]),
}


@all_configs
def test_mem_options_from_the_image_replace_the_firmware_map(
        boot, image_for, cfg):
    cmdline, regions = MEM_PAIRS[cfg['machine']]
    b = boot(image_for(cmdline), **cfg)
    # Directly behind the build line: the mailbox was not asked, so there
    # is no board report.
    b.expect_lines([BANNER, BUILD_LINE, *ram_lines(regions)])


MEM_CASES = {
    # cmdline: (lines before the RAM map, RAM regions in the map)
    '-mem=128M@0x8000000 -mem=64M@0': ([], [(0, 64 * MiB),
                                            (0x8000000, 128 * MiB)]),
    # Size 0, no offset part, lower-case "m" where "@" belongs, the
    # conversion's overflow value, an option inside a word: all ignored.
    '-mem=0@0x1000 -mem=64M -mem=16m@0 -mem=0xFFFFFFFF@0 x-mem=1M@0 '
    '-mem=4k@0x8000 -mem=32M@0x1000000':
        ([], [(0x8000, 4096), (0x1000000, 32 * MiB)]),
    '-mem=64M@0 -mem=256M@0xB8000000 -mem=16M@0xC0000000':
        ([limiting_line(0xB8000000, 0xC7FFFFFF, 0xBCFFFFFF, ADDRESS_LIMIT),
          dropping_line(0xC0000000, 0xC0FFFFFF, ADDRESS_LIMIT)],
         [(0, 64 * MiB), (0xB8000000, 80 * MiB)]),
    '-maxmem=64 -mem=32M@0 -mem=64M@0x4000000 -mem=16M@0x10000000':
        ([limiting_line(0x4000000, 0x7FFFFFF, 0x5FFFFFF, '64 MB size limit'),
          dropping_line(0x10000000, 0x10FFFFFF, '64 MB size limit')],
         [(0, 32 * MiB), (0x4000000, 32 * MiB)]),
}


@pytest.mark.parametrize('cmdline', MEM_CASES)
@configs(loads=('link',), entries=('firmware',))
def test_mem_options_in_text_order_within_the_ram_lists_limits(
        boot, image_for, cfg, cmdline):
    notes, regions = MEM_CASES[cmdline]
    b = boot(image_for(cmdline), **cfg)
    b.expect_lines([BANNER, BUILD_LINE, *notes, *ram_lines(regions)])


@configs(loads=('link',), entries=('firmware',))
def test_when_every_mem_option_is_ignored_the_firmware_map_is_used(
        boot, image_for, cfg):
    b = boot(image_for('-mem=0@0x1000 -mem=16m@0'), **cfg)
    b.expect_lines([BANNER, BUILD_LINE, *board_map_lines(cfg['machine'])])


@pytest.mark.parametrize('option, cap_mb', [
    ('-maxmem=100', 100),
    ('-maxmem=256M', 256),      # the number ends at the letter
    ('-maxmem=2048', 2048),     # above the RAM: nothing to cut
])
@configs(loads=('link', 'high'))
def test_maxmem_caps_the_firmware_map(boot, image_for, cfg, option, cap_mb):
    machine = cfg['machine']
    (_, ram), = MACHINES[machine].ram      # one block, from 0
    cap = cap_mb * MiB
    if cap < ram:
        notes = [limiting_line(0, ram - 1, cap - 1, f'{cap_mb} MB size limit')]
    else:
        notes = []
    b = boot(image_for(option), **cfg)
    # The RAM list cuts the firmware's region as it is added, before the
    # board is reported.
    b.expect_lines([BANNER, BUILD_LINE, *notes, *board_lines(machine),
                    *ram_lines([(0, min(cap, ram))])])


# A module record pointed at another module: both lie inside the module
# data, so the table passes its checks, and the module runs into the other
# module's reservation. (Records that point outside the module data stop
# before the banner: test_malformed_images.py.)
@configs(loads=('link', 'high'))
def test_a_module_over_another_stops_with_the_overlap_report(
        boot, image_for, cfg):
    at = read_image(image_for('')).modules[0].start
    path = image_for('', ['--place-module', f'1={at:#x}'])
    image = read_image(path)
    placed = image.modules[1]
    assert placed.start == at
    reserved = reserved_before(image, 1, board_map=True)

    b = boot(path, **cfg)
    b.expect_lines([
        '  New region for list regions:\t' + region_line(
            at, at + placed.size - 1, 'Boot', 'Module'),
        '  overlaps with:         \t' + region_list_line('module 0',
                                                        reserved['module 0']),
        REGION_LIST,
        *(region_list_line(name, bounds) for name, bounds in
          sorted(reserved.items(), key=lambda r: r[1][0])),
        'region overlap', '', PROMPT])
    b.reboot_on_key()

"""Boot cases of the loader's start: the raw linked ELF without its module
table, the banner from every load position in both entry modes, the options
"-wait" and "-noserial", and where the other CPUs park."""

import pytest

import ram_map
from boot_harness import all_configs, configs
from images import (LOADER_ELF, data_module, make_image, needs_loader,
                    needs_mkimage, placeholder_kernel)
from parking import check_parked
from shared import (BANNER, BUILD_LINE, CLEAN_CONSOLE, GOING_ON, MODE_HYP,
                    MODE_SVC, PROMPT, WAITING)

# Words the loader does not know: they must reach it and change nothing.
IMAGE_CMDLINE = 'boot-test-cmdline marker=0x4b56'


def build_image(directory, cmdline):
    """An image whose kernel is a placeholder: these cases end before a
    kernel would be loaded, or with the panic about it."""
    return make_image(directory / 'kelvarine.img',
                      [placeholder_kernel(), data_module(directory)],
                      cmdline=cmdline, options=['--unchecked'])


@pytest.fixture(scope='module')
def image(tmp_path_factory):
    """An image with IMAGE_CMDLINE as the loader's command line."""
    return build_image(tmp_path_factory.mktemp('image'), IMAGE_CMDLINE)


def check_loader_cmdline(b, cmdline):
    """Checks what the loader made of the command line stored in its image.

    The loader shows its command line only through what its options do:
    test_memory_map.py has the RAM lines of "-mem=" options stored in the
    image, which proves the text arrives. The words of `cmdline` here are
    unknown to the loader, so it must report the board and the firmware's
    RAM map behind the build line, as without a command line."""
    assert '-mem=' not in cmdline and '-maxmem=' not in cmdline
    b.expect_lines(ram_map.board_map_lines(b.machine))


@needs_loader
@configs(loads=('kernel',))
def test_the_raw_elf_stops_for_the_missing_post_processing(boot, cfg):
    b = boot(LOADER_ELF, **cfg)
    b.expect_lines(['kelvarine ELF file post-processing did not run', '',
                    PROMPT])
    b.reboot_on_key()


@needs_loader
@needs_mkimage
@all_configs
def test_one_clean_banner_from_every_load_position(boot, image, cfg):
    b = boot(image, **cfg)
    b.expect_lines([BANNER, BUILD_LINE])
    check_loader_cmdline(b, IMAGE_CMDLINE)
    b.settle(0.5)
    # Secondary cores must neither print a banner of their own nor garble
    # the boot processor's output.
    assert b.output.startswith(f'\n{BANNER}\n  Build: ')
    assert b.output.count(BANNER) == 1
    assert CLEAN_CONSOLE.fullmatch(b.output), 'stray bytes on the console'


@needs_loader
@needs_mkimage
@configs(loads=('link', 'high'))
def test_wait_holds_the_banner_until_a_key(boot, tmp_path, cfg):
    b = boot(build_image(tmp_path, '-wait'), **cfg)
    b.expect_lines(['', WAITING])
    b.settle(0.3)
    assert BANNER not in b.lines, 'went on without a key press'
    b.send(' ')
    b.expect_lines([GOING_ON, '', BANNER, BUILD_LINE])


@needs_loader
@needs_mkimage
@pytest.mark.parametrize('cmdline', ['-noserial', '-wait -noserial'])
@configs(loads=('link',))
def test_noserial_keeps_the_console_silent(boot, tmp_path, cfg, cmdline):
    b = boot(build_image(tmp_path, cmdline), **cfg)
    # The placeholder kernel stops the boot; without a console the reboot
    # prompt does not wait for a key, and neither does "-wait".
    assert b.wait_end(timeout=10) == 'reset'
    assert b.raw_output == b''



@needs_loader
@needs_mkimage
@configs(machines=('raspi2b', 'raspi3b', 'raspi4b'),
         loads=('link', 'low', 'high', 'bios'),
         entries=('emulator', 'firmware'))
def test_secondary_cpus_park_in_the_reserved_stretch(boot, tmp_path, cfg):
    """While the boot CPU waits for a key, every other CPU sits in the
    parking loop between cpu_bootup_code_start and cpu_bootup_code_end of
    the image at its link address, however the image was loaded, with IRQ
    and FIQ masked, in SVC mode or, entered in HYP mode, in HYP mode."""
    b = boot(build_image(tmp_path, '-wait'), **cfg)
    b.expect(WAITING)
    b.settle(0.3)
    hyp = cfg['entry'] == 'firmware' and cfg['machine'] != 'raspi0'
    check_parked(b, MODE_HYP if hyp else MODE_SVC)

"""The loader's "-verify" option, which checks every module against the MD5
digest the image tool stored before anything is moved, and the image format
version that the loader requires (the one the image tool writes)."""

import hashlib
import pathlib
import re
import sys

import pytest

import handoff
from images import (Module, Patched_image, data_module, make_image,
                    needs_loader, needs_mkimage)
from records import constant
from shared import BOARD_PER_CPU, PROMPT

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / 'payloads'))
import payload_paths  # noqa: E402

needs_payloads = pytest.mark.skipif(
    payload_paths.payload_dir() is None,
    reason='the test payloads are not built (target payloads)')

pytestmark = [needs_loader, needs_mkimage, needs_payloads]

DATA_INDEX = 3          # the data module's record: behind the base modules


def standard(d, cmdline):
    d = pathlib.Path(d)
    mods = [Module(t, payload_paths.payload(t))
            for t in ('kernel', 'sigma0', 'roottask')]
    mods.append(data_module(d, size=9000))
    return make_image(d / 'kelvarine.img', mods, cmdline), mods


def corrupted(d, cmdline):
    """The standard image with one byte of the data module changed."""
    path, mods = standard(d, cmdline)
    p = Patched_image(path)
    old = p.image.bytes_at(p.image.modules[DATA_INDEX].start + 4321, 1)[0]
    p.module_byte(DATA_INDEX, 4321, old ^ 0x40).save()
    data = bytearray(mods[DATA_INDEX].path.read_bytes())
    data[4321] ^= 0x40
    return path, mods, hashlib.md5(data).hexdigest()


@pytest.mark.parametrize('machine', BOARD_PER_CPU)
def test_verify_checks_every_module_and_boots(boot, tmp_path, machine):
    path, mods = standard(tmp_path, '-verify')
    b = boot(path, machine=machine, entry='firmware')
    b.expect(f'  MD5 digests of {len(mods)} modules verified')
    b.expect(handoff.END)
    problems = handoff.verify(b.output, mods, machine, '-verify',
                              entry=handoff.Entry.of(b))
    assert problems == [], b.describe('\n  '.join(problems))


@pytest.mark.parametrize('machine', BOARD_PER_CPU)
def test_a_corrupted_module_stops_the_boot_under_verify(
        boot, tmp_path, machine):
    path, mods, digest = corrupted(tmp_path, '-verify')
    stored = hashlib.md5(mods[DATA_INDEX].path.read_bytes()).hexdigest()
    b = boot(path, machine=machine, entry='firmware')
    b.expect(f"Module {DATA_INDEX} 'data.bin' corrupt: MD5 {digest}, "
             f"the image stores '{stored}'")
    assert 'Moving up to' not in b.output
    b.reboot_on_key()


def test_without_verify_a_corrupted_module_boots_unchecked(boot, tmp_path):
    path, mods, _ = corrupted(tmp_path, '')
    b = boot(path, machine='raspi2b', entry='firmware')
    b.expect(handoff.END)
    assert 'MD5' not in b.output


@pytest.mark.parametrize('version', [1, 3, 0xFFFFFFFF])
def test_another_image_format_version_is_refused(boot, tmp_path, version):
    path, _ = standard(tmp_path, '')
    Patched_image(path).image_info(version=version).save()
    b = boot(path, machine='raspi2b', entry='firmware')
    b.expect_lines([f'Image_info version {version}: this loader reads '
                    f'version {constant("Image_info_version_current")} only',
                    '', PROMPT])
    b.reboot_on_key()

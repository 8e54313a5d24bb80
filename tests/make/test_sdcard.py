"""make sdcard: the card image of tools/make-sdcard, read back with sfdisk
and mtools as a card reader would see it; what it refuses to write over
(the image, a file that is no card of its) before it writes anything; the
boards too small for an image named; the build kept quiet."""

import json
import os
import pathlib
import subprocess

import pytest

from build_paths import BUILD, LOADER_ELF, MKIMAGE, PAYLOADS, REPO, clean_env

MAKE_SDCARD = REPO / 'tools' / 'make-sdcard'
FIRMWARE = pathlib.Path(os.environ.get('KELVARINE_FIRMWARE', BUILD / 'firmware'))
FIRMWARE_FILES = ['bootcode.bin', 'start.elf', 'fixup.dat', 'start4.elf',
                  'fixup4.dat', 'LICENCE.raspi-firmware']
PARTITION_START = 1 << 20
SECTOR = 512
MiB = 1 << 20


@pytest.fixture(scope='module')
def firmware():
    if not all((FIRMWARE / f).is_file() for f in FIRMWARE_FILES):
        pytest.fail(f'no firmware in {FIRMWARE}: make firmware')
    return FIRMWARE


def run_bytes(*cmd):
    r = subprocess.run([str(c) for c in cmd], capture_output=True,
                       env=dict(os.environ, MTOOLS_SKIP_CHECK='1'), timeout=120)
    assert r.returncode == 0, f'{" ".join(map(str, cmd))}:\n{r.stderr.decode()}'
    return r.stdout


def run(*cmd):
    return run_bytes(*cmd).decode()


def make_sdcard(image, card, firmware, *extra):
    return subprocess.run([str(MAKE_SDCARD), str(image), '-o', str(card),
                           '--firmware', str(firmware), '--mkimage', str(MKIMAGE),
                           *extra], capture_output=True, text=True, timeout=300)


def make_card(tmp_path, image, firmware):
    card = tmp_path / 'sdcard.img'
    r = make_sdcard(image, card, firmware)
    assert r.returncode == 0, r.stderr
    assert r.stdout.startswith(f'{card}: card image with {image.name} as '
                               'kelvarine.img')
    return card


def fat(card):
    """The card's FAT partition as mtools names it."""
    return f'{card}@@{PARTITION_START}'


def partitions(card):
    table = json.loads(run('sfdisk', '--json', card))['partitiontable']
    assert table['label'] == 'dos' and table['sectorsize'] == SECTOR
    return table['partitions']


def card_files(card):
    """The names of the files in the partition's root folder."""
    listing = run('mdir', '-i', fat(card), '-a', '-b', '::')
    return [line.removeprefix('::/') for line in listing.split()]


def card_file(card, name):
    return run_bytes('mtype', '-i', fat(card), f'::{name}')


def test_the_card_holds_one_fat32_partition_with_firmware_config_and_image(
        tmp_path, demo_image, firmware):
    card = make_card(tmp_path, demo_image, firmware)
    size = card.stat().st_size
    # One FAT32 (LBA) partition from 1 MiB to the card's end.
    assert [(p['start'], p['size'], p['type']) for p in partitions(card)] == [
        (PARTITION_START // SECTOR, (size - PARTITION_START) // SECTOR, 'c')]
    boot_sector = card.read_bytes()[PARTITION_START:PARTITION_START + SECTOR]
    assert boot_sector[0x52:0x5A] == b'FAT32   ' and boot_sector[510:] == b'\x55\xaa'

    assert sorted(card_files(card)) == sorted(FIRMWARE_FILES + ['config.txt',
                                                                'kelvarine.img'])
    for name in FIRMWARE_FILES:
        assert card_file(card, name) == (firmware / name).read_bytes(), name
    assert card_file(card, 'kelvarine.img') == demo_image.read_bytes()

    config = card_file(card, 'config.txt').decode().splitlines()
    settings = [line for line in config if line and not line.startswith('#')]
    # Everything up to the first model section holds for every Pi.
    common = settings[:settings.index('[pi3]')]
    assert sorted(common) == sorted(['kernel=kelvarine.img', 'arm_64bit=0',
                                     'enable_uart=1', 'kernel_address=0x01000000'])
    assert settings[-1] == '[all]'


def image_with_data(tmp_path, size):
    data = tmp_path / 'data.bin'
    data.write_bytes(os.urandom(size))
    image = tmp_path / 'large.img'
    r = subprocess.run([str(MKIMAGE), '-q', '-o', str(image), '--loader',
                        str(LOADER_ELF), '--module',
                        f'kernel={PAYLOADS / "kernel-demo.elf"}',
                        '--module', f'other={data}'], capture_output=True,
                       text=True, timeout=120)
    assert r.returncode == 0, r.stderr
    data.unlink()
    return image


def test_a_large_image_gets_a_larger_card(tmp_path, firmware):
    image = image_with_data(tmp_path, 80 * MiB)
    card = make_card(tmp_path, image, firmware)
    (part,) = partitions(card)
    assert part['size'] * SECTOR > 80 * MiB
    assert card_file(card, 'kelvarine.img') == image.read_bytes()


def test_an_image_too_large_for_some_boards_is_written_with_their_names(
        tmp_path, firmware):
    image = image_with_data(tmp_path, 440 * MiB)
    r = make_sdcard(image, tmp_path / 'card.img', firmware)
    assert r.returncode == 0, r.stderr
    size = f'{image.stat().st_size / MiB:.1f}'
    assert (f'make-sdcard: warning: {image}: {size} MiB, too large for boards '
            'with 256 MB (the first Pi 1 A and B): 176.0 MiB at most; boards '
            'with 512 MB (Pi 1, Zero, Zero W, Zero 2 W, Pi 3 A+): 432.0 MiB at '
            'most (the firmware loads it at 0x01000000 in the RAM it gives the '
            'ARM)\n') in r.stderr, r.stderr
    assert (tmp_path / 'card.img').exists()


def test_a_missing_input_writes_no_card(tmp_path, firmware):
    card = tmp_path / 'sdcard.img'
    r = make_sdcard(tmp_path / 'none.img', card, firmware)
    assert r.returncode == 1
    assert f'{tmp_path / "none.img"}: image missing' in r.stderr
    assert os.listdir(tmp_path) == []


def make_target(*args):
    return subprocess.run(['make', '-s', '-C', str(REPO), 'sdcard', *args],
                          capture_output=True, text=True, env=clean_env(),
                          timeout=300)


def test_make_sdcard_writes_over_neither_the_image_nor_a_file_of_another_kind(
        tmp_path, demo_image):
    image = tmp_path / 'my image.img'
    image.write_bytes(demo_image.read_bytes())
    notes = tmp_path / 'notes.txt'
    notes.write_text('not a card\n')
    r = make_target(f'IMAGE={image}', f'SDCARD={image}')
    assert r.returncode != 0
    assert f'make-sdcard: {image}: is the image itself; the card needs a ' \
           'file of its own' in r.stderr, r.stdout + r.stderr
    assert image.read_bytes() == demo_image.read_bytes()
    r = make_target(f'IMAGE={image}', f'SDCARD={notes}')
    assert r.returncode != 0
    assert (f'make-sdcard: {notes}: exists and is not a card written by '
            'make-sdcard; nothing written (--force, or FORCE=1 for make '
            'sdcard, writes over it)') in r.stderr, r.stdout + r.stderr
    assert notes.read_text() == 'not a card\n'
    assert sorted(os.listdir(tmp_path)) == ['my image.img', 'notes.txt']
    # A card it wrote it writes again; FORCE=1 writes over anything regular.
    card = tmp_path / 'a card.img'
    for args in ([f'SDCARD={card}'], [f'SDCARD={card}'],
                 [f'SDCARD={notes}', 'FORCE=1']):
        r = make_target(f'IMAGE={image}', *args)
        assert r.returncode == 0, r.stdout + r.stderr
    assert card_file(notes, 'kelvarine.img') == image.read_bytes()
    # As quiet as make run: the build's lines went to its log.
    assert 'Built target' not in r.stdout + r.stderr


def test_make_sdcard_puts_only_a_verified_image_on_the_card(tmp_path, demo_image,
                                                          firmware):
    card = tmp_path / 'card.img'
    env = clean_env()

    def make_sdcard(image):
        return subprocess.run(['make', '-s', '-C', str(REPO), 'sdcard',
                               f'IMAGE={image}', f'SDCARD={card}'],
                              capture_output=True, text=True, env=env,
                              timeout=300)

    r = make_sdcard(demo_image)
    assert r.returncode == 0, r.stdout + r.stderr
    assert card_file(card, 'kelvarine.img') == demo_image.read_bytes()
    good = card.read_bytes()
    damaged = tmp_path / 'damaged.img'
    data = bytearray(demo_image.read_bytes())
    data[data.index(b'Kelvarine demo data module')] ^= 0xff
    damaged.write_bytes(data)
    for image, text in (('/etc/passwd', 'not a boot image'),
                        (damaged, 'digest')):
        r = make_sdcard(image)
        assert r.returncode != 0
        assert text in r.stdout + r.stderr, r.stdout + r.stderr
        # The previous card stays, and nothing beside it.
        assert card.read_bytes() == good
        assert sorted(os.listdir(tmp_path)) == ['card.img', 'damaged.img']


def test_make_sdcard_serialboot_writes_a_card_that_waits_for_an_image(
        tmp_path, firmware):
    """SERIALBOOT=SECONDS: the demo image waiting that long for one sent
    over the serial line; SERIALBOOT=forever: a receiver without modules.
    A value the loader would not take, or an IMAGE= beside it, writes no
    card. One case: every run writes the build's demo image."""
    card = tmp_path / 'card.img'
    env = clean_env()

    def make_sdcard(*args):
        return subprocess.run(['make', '-s', '-C', str(REPO), 'sdcard',
                               f'SDCARD={card}', *args], capture_output=True,
                              text=True, env=env, timeout=300)

    for value, cmdline, modules in (('5', '-serialboot=5', 4),
                                    ('forever', '-serialboot', 0)):
        r = make_sdcard(f'SERIALBOOT={value}')
        assert r.returncode == 0, r.stdout + r.stderr
        image = tmp_path / f'{value}.img'
        image.write_bytes(card_file(card, 'kelvarine.img'))
        listing = run(MKIMAGE, '--list', image).split('\n')
        # Behind the loader's build stamp its command line, then the
        # modules' header and rows.
        assert listing[2] == f'  loader command line: "{cmdline}"'
        assert len(listing) == 4 + modules + 1, listing
    good = card.read_bytes()
    for args, text in (
            (['SERIALBOOT=0'], '[demo] SERIALBOOT=SECONDS (1 to 3600) waits '
                               'that long, SERIALBOOT=forever writes a '
                               'receiver without modules'),
            (['SERIALBOOT=5', 'IMAGE=/etc/passwd'],
             'SERIALBOOT= writes the demo image or a receiver on the card, '
             'not IMAGE=/etc/passwd')):
        r = make_sdcard(*args)
        assert r.returncode != 0
        assert text in r.stdout + r.stderr, r.stdout + r.stderr
        assert card.read_bytes() == good

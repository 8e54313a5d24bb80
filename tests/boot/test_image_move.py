"""Boot cases of the image's move to its link address with every core of
the BCM2836 board entering it at once: loads above the link address by less
than the image's length and below it by less, where the copy overwrites
the image as it was loaded, the entry code and its literals among it. What
goes wrong there depends on how the cores interleave, so every load boots
several times. Each boot is complete: at the loader's key wait the other
CPUs are parked in the reserved stretch (program counter, mode and masks),
then the kernel's report is checked field by field."""

import shutil
import subprocess
import tempfile

import pytest

import arm_build
import handoff
from boot_harness import SHIM_ADDRESS
from images import (Patched_image, data_module, loader_symbols, make_image,
                    needs_loader, needs_mkimage, needs_payloads,
                    payload_modules)
from parking import check_parked
from shared import GOING_ON, LINK_ADDRESS, MODE_HYP, MODE_SVC, PAGE, \
    WAITING, page_up

pytestmark = [needs_loader, needs_mkimage, needs_payloads]

MACHINE = 'raspi2b'
CMDLINE = '-wait'
RUNS = 3
# (name, distance from the link address): the ones whose failures were
# seen, the overlap of one page at either end ('end': the image's length),
# and the nearest load above at which the copy's destination reaches the
# entry code ('entry').
ABOVE = [('above-0xc0', 0xC0), ('above-entry-code', 'entry'),
         ('above-0x1000', 0x1000), ('above-0x10000', 0x10000),
         ('above-end-page', 'end')]
BELOW = [('below-0x10', -0x10), ('below-0xb4', -0xB4), ('below-0xb0', -0xB0),
         ('below-end-page', '-end')]


@pytest.fixture(scope='module')
def image(tmp_path_factory):
    """(image, modules, length): the verifier kernel, sigma0 and the
    roottask behind the loader."""
    mods = payload_modules()
    path = make_image(tmp_path_factory.mktemp('move') / 'kelvarine.img', mods,
                      cmdline=CMDLINE)
    return path, mods, path.stat().st_size


def load_address(distance, length):
    """The load address for a distance of the table; the page overlaps are
    page-aligned."""
    if distance == 'end':
        return page_up(LINK_ADDRESS + length) - PAGE
    if distance == 'entry':
        # The entry code ends behind the image end's lower word.
        syms = loader_symbols()
        entry_code_end = syms['crt_end_bin_lsb'] + 4
        return LINK_ADDRESS + syms['run'] - entry_code_end + 4
    if distance == '-end':
        return LINK_ADDRESS - page_up(length) + PAGE
    return LINK_ADDRESS + distance


def go_on_and_verify(b, mods):
    """Past the key wait to the kernel, whose report is checked field by
    field."""
    b.send(' ')
    b.expect(GOING_ON)
    b.expect(handoff.END)
    problems = handoff.verify(b.output, mods, MACHINE, CMDLINE,
                              console=b.console_uart,
                              entry=handoff.Entry.of(b))
    assert problems == [], b.describe('the kernel report is wrong:\n  '
                                      + '\n  '.join(problems))


@pytest.mark.parametrize('run', range(RUNS))
@pytest.mark.parametrize('entry', ['emulator', 'firmware'])
@pytest.mark.parametrize('distance', [d for _, d in ABOVE + BELOW],
                         ids=[n for n, _ in ABOVE + BELOW])
def test_a_move_over_the_loaded_image_parks_every_cpu_and_boots(
        boot, image, distance, entry, run):
    path, mods, length = image
    load = load_address(distance, length)
    assert abs(load - LINK_ADDRESS) < length
    b = boot(path, machine=MACHINE, load=load, entry=entry)
    b.expect(WAITING)
    b.settle(0.2)
    check_parked(b, MODE_HYP if entry == 'firmware' else MODE_SVC)
    go_on_and_verify(b, mods)


# The copy moves 16 bytes at a time and the rest word by word; the image
# tool pads an image to whole pages, which leaves no rest. These images end
# where their last module's data ends, 1 to 15 bytes behind the last whole
# 16 from run: the single words, and a last word that is only partly the
# image's. Loads: below and above the link address, each far from it and
# overlapping it (above, the copy then runs from the block placed at the
# linked _start).
TAILS = [1, 4, 8, 13]
LOADS = ['low', -0x10, 'high', 0x1000]


@pytest.fixture(scope='module')
def ragged_images(tmp_path_factory):
    """{tail: (image, modules)}: the payloads and a data module last, whose
    end the image's end word names, `tail` bytes behind the bursts."""
    run = loader_symbols()['run']
    made = {}
    for tail in TAILS:
        d = tmp_path_factory.mktemp(f'tail-{tail}')
        mods = payload_modules() + [
            data_module(d, size=PAGE + (tail + run) % 16)]
        p = Patched_image(make_image(d / 'kelvarine.img', mods,
                                     cmdline=CMDLINE))
        last = max(p.image.modules, key=lambda m: m.start)
        end = last.start + last.size
        assert (end - run) % 16 == tail
        made[tail] = p.end_word(end).save(), mods
    return made


@pytest.mark.parametrize('load', LOADS, ids=lambda l: f'load-{l}')
@pytest.mark.parametrize('tail', TAILS, ids=lambda t: f'tail-{t}')
def test_an_image_end_between_bursts_moves_every_byte(
        boot, ragged_images, tail, load):
    path, mods = ragged_images[tail]
    if not isinstance(load, str):
        load += LINK_ADDRESS
    b = boot(path, machine=MACHINE, load=load, entry='firmware')
    b.expect(WAITING)
    go_on_and_verify(b, mods)


# Loads at which the loaded copy's wait loop and parking template lie over
# the linked end word (crt_end_bin_lsb), below the linked run.
LATE_LOADS = [0x14, 0x40, 0x80, 0xC8]


def let_held_cores_in(b, sock):
    """Sends cores 1 to 3, held in the shim, on into the image as the shim
    enters it (SVC mode, r0 to r3 as at their start), through the
    emulator's debugger stub on `sock`."""
    enter = SHIM_ADDRESS + loader_symbols(arm_build.shim().elf)[
        'shim_enter_image']
    commands = ['set architecture arm', f'target remote {sock}']
    for thread in (2, 3, 4):
        commands += [f'thread {thread}', f'set $pc = {enter:#x}']
    commands.append('detach')
    done = subprocess.run(
        ['gdb-multiarch', '-nx', '-batch',
         *[a for c in commands for a in ('-ex', c)]],
        capture_output=True, text=True, timeout=30)
    assert done.returncode == 0 and 'detached' in done.stdout, (
        done.stdout + done.stderr)


@pytest.mark.skipif(shutil.which('gdb-multiarch') is None,
                    reason='gdb-multiarch not installed')
@pytest.mark.parametrize('distance', LATE_LOADS, ids=hex)
def test_cores_entering_after_the_move_wait_in_the_loaded_code_and_park(
        boot, image, distance):
    """The other cores held until the boot core has moved the image and
    waits for a key, then let into the image where it was loaded: they run
    its entry code and wait loop, which the boot core must leave as they
    were, and park."""
    path, mods, _ = image
    sock_dir = tempfile.mkdtemp(prefix='kelvarine-gdb-')
    try:
        sock = f'{sock_dir}/gdb.sock'
        b = boot(path, machine=MACHINE, load=LINK_ADDRESS + distance,
                 entry='firmware', secondaries='hold',
                 extra_args=['-gdb', f'unix:{sock},server=on,wait=off'])
        b.expect(WAITING)
        let_held_cores_in(b, sock)
        b.settle(0.3)
        assert b.running, b.describe('the boot ended as the cores came in')
        # The held cores go on from the shim in SVC mode, whatever mode
        # the boot core was entered in.
        check_parked(b, MODE_SVC)
        go_on_and_verify(b, mods)
    finally:
        shutil.rmtree(sock_dir, ignore_errors=True)

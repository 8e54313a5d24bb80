"""The serial boot ("-serialboot"): a card whose image waits for another
sent by YMODEM, with lrzsz's sb as the sender, entered as the firmware
enters it (at 0x8000), with every core entering.

The sent image boots completely (the test kernel reports the sent image's
modules and command lines, not the card's), the card's own image when the
wait runs out or a key comes; a byte changed in flight is sent again; a
stopped sender, a cancelled send, a file that is not a boot image and one
larger than the free RAM each end in a line and a new wait, after which
the card's modules or a second send boot; of a batch only the first file
is taken; a receiver image with no modules waits until an image comes.
The CPU state at the received image's first byte is the firmware's entry
state, core by core (entry_watch)."""

import os
import re

import pytest

import handoff
from entry_watch import Entry_watch
from images import Module, make_image, needs_loader, needs_mkimage, \
    needs_payloads, payload
from parking import check_parked
from serial_send import Fault
from shared import (BANNER, MACHINES, MODE_HYP, MODE_SVC, SERIAL_BOOT,
                    SERIAL_BOOT_STARTING, SERIAL_BOOT_WAITING, WAITING, MiB)

pytestmark = [needs_loader, needs_mkimage, needs_payloads]

WAIT = 30                       # seconds the card's image waits
BOOT_TIMEOUT = 120.0
# A stopped sender is noticed after YMODEM's ten timeouts of 10 s.
STOPPED_TIMEOUT = 240.0
KEY = 'x'
BOARDS = ('raspi0', 'raspi2b', 'raspi3b', 'raspi4b')
PSR_MODE, PSR_I_F = 0x1F, 0xC0
SCTLR_M_C_I = 1 << 0 | 1 << 2 | 1 << 12


def card_modules():
    return [Module('kernel', payload('kernel'), name='kernel.elf'),
            Module('sigma0', payload('sigma0'), name='sigma0.elf'),
            Module('roottask', payload('roottask'), name='roottask.elf')]


def sent_modules(directory):
    """Other names and command lines than the card's, and a data module."""
    data = directory / 'sent-data.bin'
    data.write_bytes(bytes(range(256)) * 40)
    return [Module('kernel', payload('kernel'), name='sent-kernel',
                   args='-nokdg'),
            Module('sigma0', payload('sigma0'), name='sent-sigma0'),
            Module('roottask', payload('roottask'), name='sent-roottask',
                   args='--from-the-line'),
            Module('other', data, name='rom/sent-data', args='sent=1')]


@pytest.fixture(scope='module')
def made(tmp_path_factory):
    """The cards (waiting WAIT s, 1 s, and a receiver without modules),
    the image sent and its modules, made once per worker."""
    d = tmp_path_factory.mktemp('serial-boot')
    sent = sent_modules(d)
    return dict(
        card=make_image(d / 'card.img', card_modules(),
                        f'-serialboot={WAIT}'),
        short=make_image(d / 'short.img', card_modules(), '-serialboot=1'),
        receiver=make_image(d / 'receiver.img', [], '-serialboot'),
        sent=make_image(d / 'sent.img', sent), sent_mods=sent,
        # The same, waiting for a key before its banner (the parked
        # cores can be seen).
        sent_wait=make_image(d / 'sent-wait.img', sent, '-wait'),
        dir=d)


def start(boot, image, machine, timeout=BOOT_TIMEOUT, **extra):
    return boot(image, machine=machine, load='low', entry='firmware',
                secondaries='enter', timeout=timeout, **extra)


def serial_line(b, text, timeout=None):
    """Expects the loader's serial boot line `text` (a str, or a regular
    expression for the text behind the line's prefix)."""
    if isinstance(text, str):
        return b.expect(SERIAL_BOOT + text, timeout)
    return b.expect(re.compile('^' + re.escape(SERIAL_BOOT) + text.pattern
                               + '$'), timeout)


def expect_started(b, image):
    """The loader's line before the received image runs: its name and
    size; returns its address."""
    start = b.expect(SERIAL_BOOT_STARTING)
    assert (start['name'], int(start['size'])) == (
        image.name, image.stat().st_size), b.describe('another image')
    return int(start['address'], 16)


def expect_sent_boot(b, made):
    """The received image starts and boots its own modules to the
    kernel's report, which must be that of the sent image."""
    expect_started(b, made['sent'])
    b.expect(BANNER)
    b.expect(re.compile(r'^  Starting kernel sent-kernel at '))
    verify(b, made['sent_mods'])


def sent(result):
    assert result.status == 0, result.messages
    return result


def expect_card_boot(b):
    b.expect(re.compile(r'^  Starting kernel kernel\.elf at '))
    verify(b, card_modules())


def verify(b, mods, cmdline=''):
    b.expect(handoff.END)
    problems = handoff.verify(b.output, mods, b.machine, cmdline,
                              console=b.console_uart,
                              entry=handoff.Entry.of(b))
    assert problems == [], b.describe('the kernel report is wrong:\n  '
                                      + '\n  '.join(problems))
    b.expect_reset()


def test_the_sent_image_boots_completely(boot, made, machine):
    b = start(boot, made['card'], machine)
    b.expect(SERIAL_BOOT_WAITING)
    assert b.lines[-1] == (f"  Serial boot: waiting {WAIT} s for an image by "
                           f"YMODEM; any other key boots this image's modules")
    result = sent(b.send_files([made['sent']], wait=False))
    # Both banners, one of the sent image's kernel.
    expect_sent_boot(b, made)
    assert b.output.split('\n').count(BANNER) == 2
    assert 'kernel.elf' not in b.output[b.output.rindex(BANNER):]
    assert result.share >= 0.97, result


@pytest.fixture(params=BOARDS)
def machine(request):
    return request.param


@pytest.mark.parametrize('machine', ['raspi2b', 'raspi0'])
def test_the_received_image_is_entered_as_the_firmware_entered_the_card(
        boot, made, machine):
    """Core by core, as the firmware entered the card's loader: r0 to r2,
    the mode, the control registers' MMU and cache bits, the vector bases,
    with IRQ and FIQ masked; the parked cores sent along into the received
    image, which parks them again."""
    cores = MACHINES[machine].cores
    watch = Entry_watch(machine, first=cores, second=cores)
    try:
        b = start(boot, made['card'], machine, paused=True,
                  extra_args=watch.emulator_args)
        watch.start(b.entry_address)
        sent(b.send_files([made['sent_wait']]))
        address = expect_started(b, made['sent_wait'])
        b.expect(WAITING)
        first, second = watch.states()
    finally:
        watch.close()
    by_core = {s['thread']: s for s in first}
    assert sorted(by_core) == sorted(s['thread'] for s in second)
    mode = MODE_HYP if MACHINES[machine].has_hyp else MODE_SVC
    wrong = []
    for s in second:
        was = by_core[s['thread']]
        # Each register as at the first entry, in the bits that tell.
        bits = dict(r0=~0, r1=~0, r2=~0, VBAR=~0, VBAR_EL2=~0,
                    cpsr=PSR_MODE, SCTLR=SCTLR_M_C_I, SCTLR_EL2=SCTLR_M_C_I)
        wrong += [f'core {s["thread"] - 1}: {reg} {s[reg]:#x}, at the first '
                  f'entry {was[reg]:#x}' for reg, mask in bits.items()
                  if reg in was and (s[reg] ^ was[reg]) & mask]
        if s['pc'] != address or s['cpsr'] & PSR_MODE != mode \
                or s['cpsr'] & PSR_I_F != PSR_I_F:
            wrong.append(f'core {s["thread"] - 1}: pc {s["pc"]:#x}, cpsr '
                         f'{s["cpsr"]:#x}')
    assert not wrong, b.describe('the received image entered otherwise:\n  '
                                 + '\n  '.join(wrong))
    if cores > 1:
        check_parked(b, MODE_HYP)
    b.send(KEY)
    b.expect(BANNER)
    verify(b, made['sent_mods'], '-wait')


@pytest.mark.parametrize('machine', ['raspi2b', 'raspi3b'])
def test_the_wait_running_out_boots_the_cards_image(boot, made, machine):
    b = start(boot, made['short'], machine)
    b.expect("  Serial boot: waiting 1 s for an image by YMODEM; any other "
             "key boots this image's modules")
    serial_line(b, "no image within 1 s; booting this image's modules")
    expect_card_boot(b)


@pytest.mark.parametrize('machine', ['raspi2b', 'raspi4b'])
def test_a_key_boots_the_cards_image(boot, made, machine):
    b = start(boot, made['card'], machine)
    b.expect(SERIAL_BOOT_WAITING)
    b.send(KEY)
    serial_line(b, f"key 0x{ord(KEY):02x}; booting this image's modules")
    expect_card_boot(b)


def test_a_byte_changed_in_flight_is_sent_again(boot, made):
    b = start(boot, made['card'], 'raspi2b')
    sent(b.send_files([made['sent']], fault=Fault('corrupt', 3)))
    expect_sent_boot(b, made)
    # The loader asked for the block again: NAK once.
    assert b.raw_output.count(b'\x15') >= 1


def test_a_stopped_sender_ends_in_a_new_wait_and_a_second_send_boots(
        boot, made):
    b = start(boot, made['card'], 'raspi2b', timeout=STOPPED_TIMEOUT)
    result = b.send_files([made['sent']], fault=Fault('stop', 4))
    assert result.status != 0
    serial_line(b, "the sender stopped; waiting again",
                timeout=STOPPED_TIMEOUT)
    sent(b.send_files([made['sent']], timeout=STOPPED_TIMEOUT))
    expect_sent_boot(b, made)


def not_an_image(d):
    path = d / 'junk.bin'
    path.write_bytes(os.urandom(3000))
    return path


def larger_than_ram(d):
    """A sparse file larger than all RAM: refused by its size in block 0."""
    path = d / 'huge.bin'
    with open(path, 'wb') as f:
        f.truncate(1024 * MiB)
    return path


# Sends that end in a new wait: the files, the fault, the line that says
# what went wrong (behind "  Serial boot: "), whether sb ends well (it
# sent the whole file).
REFUSED = {
    'cancel': (lambda d, m: [m['sent']], Fault('cancel', 4),
               re.compile(r'the sender cancelled; waiting again'), False),
    'not a boot image': (lambda d, m: [not_an_image(d)], None,
                         re.compile(r"'junk\.bin' is not a boot image: .+; "
                                    r"waiting again"), True),
    'larger than the RAM': (lambda d, m: [larger_than_ram(d)], None,
                            re.compile(r"'huge\.bin' is 1073741824 bytes "
                                       r"\(1024 MiB\); the largest free "
                                       r"stretch is \d+ MiB; waiting again"),
                            False),
}


@pytest.mark.parametrize('case', REFUSED)
def test_a_refused_send_ends_in_a_new_wait_and_the_card_still_boots(
        boot, made, case, tmp_path):
    files, fault, line, whole = REFUSED[case]
    b = start(boot, made['card'], 'raspi2b')
    result = b.send_files(files(tmp_path, made), fault=fault)
    assert (result.status == 0) == whole, result.messages
    serial_line(b, line)
    if case == 'larger than the RAM':
        # Refused before its data: block 0 and nothing of the file.
        assert result.sent < 2 * 1029, result
    b.expect(SERIAL_BOOT_WAITING)
    # Two requests later (a second): what the sender sent behind its
    # cancel was no key.
    b.expect(re.compile('CC'), partial=True)
    assert 'key 0x' not in b.output, b.describe('a key after the refusal')
    assert b.output.count('; waiting again\n') == 1, b.describe(
        'more than one refusal')
    b.send(KEY)
    serial_line(b, f"key 0x{ord(KEY):02x}; booting this image's modules")
    expect_card_boot(b)


def test_of_a_batch_only_the_first_file_is_taken(boot, made):
    second = made['dir'] / 'second.bin'
    second.write_bytes(b'the second file\n' * 64)
    b = start(boot, made['card'], 'raspi2b')
    # sb fails on the cancelled second file.
    b.send_files([made['sent'], second])
    serial_line(b, "only the first file of a batch is taken; 'second.bin' "
                   "cancelled")
    expect_sent_boot(b, made)


@pytest.mark.parametrize('machine', ['raspi2b', 'raspi0'])
def test_a_receiver_without_modules_waits_until_an_image_comes(
        boot, made, machine):
    b = start(boot, made['receiver'], machine)
    waiting = ("  Serial boot: waiting for an image by YMODEM; this image "
               "carries no modules")
    b.expect(waiting)
    b.send(KEY)
    serial_line(b, f"key 0x{ord(KEY):02x}; nothing on the card to boot")
    b.expect(waiting)
    sent(b.send_files([made['sent']], wait=False))
    expect_sent_boot(b, made)

"""Boot cases of the console on the mini UART.

The loader takes the UART that GPIO 14 carries: on the emulator's BCM2836
board (raspi2b) with the pins on ALT5, as a firmware configuration for the
mini UART leaves them, the mini UART, although its SoC's own console is the
PL011; on a BCM2837 board (raspi3b) and a BCM2711 (raspi4b) with the pins
routed so by the firmware stub, or left alone, in which case the loader
routes them and takes the mini UART's base rate from the core clock the
firmware reports (emulator.core_clock). The mini UART is the emulator's
second serial port (console 'uart1'); the PL011, the first, must stay
silent.

The emulator's mini UART has no divisor latch: it ignores LCR, so the low
divisor byte, written while the latch would be open, goes out as a
character ahead of everything else. That one byte is the only thing
tolerated before the banner.
"""

import re

import pytest

from emulator import mini_uart_stray
from handoff import kopts_constant, uart_flags
from images import LOADER_ELF, data_module, make_image, needs_loader, \
    needs_mkimage, placeholder_kernel, symbol_address
from records import UART
from shared import (BANNER, BUILD_LINE, CLEAN_CONSOLE, CONSOLE_BAUD, GOING_ON,
                    MACHINES, PROMPT, WAITING)

pytestmark = [needs_loader, needs_mkimage]


# (machine, pins): the mini UART on pins the firmware routed, and on pins
# the loader routes itself.
CASES = {
    'raspi2b-alt5': dict(machine='raspi2b', load='link', entry='emulator',
                         pins='alt5'),
    'raspi3b-alt5': dict(machine='raspi3b', load='low', entry='firmware',
                         pins='alt5'),
    'raspi3b-input': dict(machine='raspi3b', load='low', entry='firmware',
                          pins='input'),
    'raspi4b-alt5': dict(machine='raspi4b', load='low', entry='firmware',
                         pins='alt5'),
    'raspi4b-input': dict(machine='raspi4b', load='low', entry='firmware',
                          pins='input'),
}
cases = pytest.mark.parametrize('cfg', CASES.values(), ids=CASES.keys())

# The placeholder kernel has no KIP: the boot stops there with a panic.
PANIC = 'could not find kernel info page, maybe your kernel is too old'


def board_lines(machine):
    soc = MACHINES[machine].soc
    return [
        re.compile(r'  Raspberry Pi Model \S+, Rev 1\.\d+, \d+MB, '
                   rf'SoC {soc} \[[0-9a-f]+\]'),
        re.compile(r'  Warranty \S+, OTP reading \S+, OTP programming \S+, '
                   r'Overvoltage \S+'),
        *[re.compile(r'  RAM: [0-9a-f]{16} - [0-9a-f]{16}: \d+kB')]
        * len(MACHINES[machine].ram),
        re.compile(r'  Total RAM: \d+MB'),
    ]


def build_image(directory, cmdline=''):
    return make_image(directory / 'kelvarine.img',
                      [placeholder_kernel(), data_module(directory)],
                      cmdline=cmdline)


def stray(b):
    """The divisor's low byte, echoed by the emulator."""
    return mini_uart_stray(b.console_uart).encode('latin-1')


def kernel_uart_description(b):
    """kuart (the kernel's UART record) and kuart_flags, as the loader holds
    them in memory."""
    record = UART.unpack(b.read_memory(symbol_address(LOADER_ELF, 'kuart'),
                                       UART.size))
    flags = b.read_word(symbol_address(LOADER_ELF, 'kuart_flags'))
    return dict(record, flags=flags)


def check_console_start(b, first_line):
    """The stray divisor byte, then the loader's first line, and nothing
    but clean console text behind it."""
    b.settle(0.3)
    raw = b.raw_output
    byte = stray(b)
    assert raw.startswith(byte + b'\r\n' + first_line.encode() + b'\r\n'), \
        b.describe('the mini UART did not start with the one stray byte '
                   'and the first line')
    assert CLEAN_CONSOLE.fullmatch(b.output[len(byte):]), \
        b.describe('stray bytes on the console')
    assert b'\n' not in raw.replace(b'\r\n', b''), \
        b.describe('a line feed without its carriage return')


@cases
def test_the_boot_runs_on_the_mini_uart_up_to_the_reset(boot, tmp_path, cfg):
    b = boot(build_image(tmp_path), **cfg)
    assert b.console == 'uart1'
    b.expect_lines([stray(b).decode('latin-1'), BANNER, BUILD_LINE,
                    *board_lines(cfg['machine'])])
    b.expect_lines([PANIC, '', PROMPT])
    check_console_start(b, BANNER)
    assert b.other_serial_output == b'', b.describe('the PL011 was used')

    console = b.console_uart
    assert kernel_uart_description(b) == dict(
        variant=0, base_baud=console.base_baud, baud=CONSOLE_BAUD,
        irqno=console.irq, reg_shift=console.reg_shift,
        access_type=kopts_constant('Uart_type_mmio'), base_address=console.base,
        flags=uart_flags())

    b.reboot_on_key()


@cases
def test_wait_takes_its_key_from_the_mini_uart(boot, tmp_path, cfg):
    b = boot(build_image(tmp_path, '-wait'), **cfg)
    b.expect_lines([stray(b).decode('latin-1'), WAITING])
    check_console_start(b, WAITING)
    assert BANNER not in b.lines, 'went on without a key press'
    b.send(' ')
    b.expect_lines([GOING_ON, '', BANNER, BUILD_LINE,
                    *board_lines(cfg['machine'])])
    assert b.other_serial_output == b'', b.describe('the PL011 was used')

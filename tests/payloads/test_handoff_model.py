"""The host-side rules of tests/boot/handoff.py: what the loader makes of
command lines, and the report parser."""

import pytest

import payload_paths
import handoff
from records import constant
from shared import (BCM2835_PL011, BCM2836_PL011, MODE_HYP, MODE_SVC,
                    ROOTTASK_LINK, SIGMA0_LINK)

flag = handoff.kopts_constant


def kdg_cmd_cut(text):
    """`text` as far as the options page's kdg_cmd takes it."""
    return lambda: text[:handoff.kdg_cmd_room()]


# command line: (the options page flags it sets, by name; fields, a value
# or a function giving it)
KERNEL_OPTIONS = [
    ('k -kdg_cmd=JS -nokdg', ('F_kdg_cmd', 'F_nokdg'), dict(kdg_cmd='JS')),
    ('k -kmemsize=0x1000', ('F_kmemsize',), dict(kmemsize=0x1000)),
    ('k -kmemsize 12', ('F_kmemsize',), dict(kmemsize=12)),
    ('k -kmemsizeX -kmemsize=5', (), dict(kmemsize=None)),
    ('k -tbuf_entries=', ('F_tbuf_entries',), dict(tbuf_entries=0)),
    ('k -out_buf=010', ('F_out_buf',), dict(out_buf=8)),
    ('k -out_buf=-1', ('F_out_buf',), dict(out_buf=0xFFFFFFFF)),
    ('k -out_buf=99999999999', ('F_out_buf',), dict(out_buf=0x7FFFFFFF)),
    ('-wait k', (), {}),
    ('k -waitlonger', ('F_wait',), {}),
    ('k -serial_esc', ('F_serial_esc',), {}),  # " -esc" does not match inside it
    ('k -kdg_cmd= -nokdg', ('F_kdg_cmd', 'F_nokdg'), dict(kdg_cmd='')),
    ('k -kdg_cmd=' + 'a' * 200, ('F_kdg_cmd',),
     dict(kdg_cmd=kdg_cmd_cut('a' * 200))),
    ('k -wait -wait -irq0 -kdg_never_stop',
     ('F_wait', 'F_irq0', 'F_kdg_never_stop'), {}),
]


@pytest.mark.parametrize('cmdline, flags, fields', KERNEL_OPTIONS)
def test_kernel_options(cmdline, flags, fields):
    opts = handoff.kernel_options(cmdline)
    assert opts['flags'] == sum(flag(f) for f in flags)
    for k, v in fields.items():
        assert opts[k] == (v() if callable(v) else v), k


@pytest.mark.parametrize('cmdline, fill', [
    ('-presetmem=0xaa', 0xAA),
    ('-presetmem=0x1ff', 0xFF),
    ('-presetmem=junk', 0),
    ('-modaddr 0x2000000 -presetmem=7', 7),
    ('x-presetmem=7', None),
    ('', None),
])
def test_presetmem(cmdline, fill):
    assert handoff.presetmem(cmdline) == fill


@pytest.mark.parametrize('cmdline, patched', [
    ('k -utest_opts=abcde', ['utest_opts=abcdexxx', 'arm:v7', 'utest_opts=abc', 'utest_opts=']),
    ('k -utest_opts=abcde -wait', ['utest_opts=abcdexxx', 'arm:v7', 'utest_opts=abc', 'utest_opts=']),
    ('k -utest_opts= -wait', ['utest_opts=xxxxxxxx', 'arm:v7', 'utest_opts=yyy', 'utest_opts=']),
    ('k', ['utest_opts=xxxxxxxx', 'arm:v7', 'utest_opts=yyy', 'utest_opts=']),
])
def test_utest_placeholders(cmdline, patched):
    features = ['utest_opts=xxxxxxxx', 'arm:v7', 'utest_opts=yyy', 'utest_opts=']
    assert handoff.patch_utest(features, cmdline) == patched


def test_fnv_reference_values():
    assert handoff.fnv1a32(b'') == 0x811C9DC5
    assert handoff.fnv1a32(b'a') == 0xE40C292C
    assert handoff.fnv1a32(b'foobar') == 0xBF9CF968


def test_parse_report_takes_the_lines_between_the_markers():
    text = 'noise\r\nKERNEL-REPORT-BEGIN\r\na=01\r\nb.c=x y\r\nKERNEL-REPORT-END\r\nafter\n'
    assert handoff.parse_report(text) == {'a': '01', 'b.c': 'x y'}


@pytest.mark.parametrize('text', [
    'KERNEL-REPORT-BEGIN\na=1\n',                            # cut off
    'a=1\nKERNEL-REPORT-END\n',
    'KERNEL-REPORT-BEGIN\na=1\na=2\nKERNEL-REPORT-END\n',   # key twice
    'KERNEL-REPORT-BEGIN\ngarbage\nKERNEL-REPORT-END\n',
])
def test_parse_report_rejects_broken_reports(text):
    with pytest.raises(handoff.ReportError):
        handoff.parse_report(text)


def test_compare_names_the_field():
    magic = constant('Qz_KIP_MAGIC')
    report = {'kip.user_ptr': '00001000', 'console': 'pl011'}
    expected = {'kip.user_ptr': 0x2000, 'console': 'pl011', 'kip.magic': magic}
    assert handoff.compare(report, expected) == [
        'kip.user_ptr: expected 0x2000, got 0x1000',
        f'kip.magic: missing (expected {magic:#x})']


needs_payloads = pytest.mark.skipif(payload_paths.payload_dir() is None,
                                    reason='payloads not built')


def modules(kernel='kernel', kernel_args=None, roottask='roottask', order=None):
    p = payload_paths.payload
    kname = 'kernel.elf'
    mods = {
        'kernel': handoff.Module('kernel', p(kernel), name=kname,
                                 cmdline=kname + (' ' + kernel_args if kernel_args else '')),
        'sigma0': handoff.Module('sigma0', p('sigma0')),
        'roottask': handoff.Module('roottask', p(roottask)),
        'data': handoff.Module('other', p('standalone-stub'), name='blob', cmdline='blob a=1'),
    }
    return [mods[k] for k in (order or ['kernel', 'sigma0', 'roottask', 'data'])]


@needs_payloads
def test_expected_report_of_a_plain_image():
    e = handoff.expected_report(modules(kernel_args='-wait -kmemsize=0x40'), 'raspi2b')
    assert e['entry.mode'] == MODE_SVC
    assert e['kopts.flags'] == (handoff.uart_flags() | flag('F_wait')
                                | flag('F_kmemsize'))
    assert e['kopts.kmemsize'] == 0x40
    assert e['kopts.uart.base_address'] == BCM2836_PL011.base
    assert e['kopts.uart.irqno'] == BCM2836_PL011.irq
    assert e['kip.sigma0_eip'] == SIGMA0_LINK and e['kip.root_eip'] == ROOTTASK_LINK
    assert e['mbi.mods_count'] == 4 and e['mbi.mod.3.cmdline'] == 'blob a=1'
    assert e['seg.roottask.0.addr'] == ROOTTASK_LINK and e['seg.kernel.count'] == 2


@needs_payloads
def test_expected_report_follows_the_record_order_and_presetting():
    mods = modules(order=['data', 'roottask', 'kernel', 'sigma0'])
    e = handoff.expected_report(mods, 'raspi0', '-presetmem=0x1aa -noserial')
    assert [e['mbi.mod.%d.flags' % i] for i in range(4)] == [
        handoff.mod_type(k) for k in ('roottask', 'kernel', 'sigma0', 'other')]
    # Loaded ELF files are free memory and preset; other modules are kept.
    roottask_size = len(mods[1].data())
    assert e['mbi.mod.0.fnv'] == handoff.fnv1a32(b'\xaa' * roottask_size)
    assert e['mbi.mod.3.fnv'] == handoff.fnv1a32(mods[0].data())
    assert e['kopts.flags'] == handoff.uart_flags() | flag('F_noserial')
    assert e['kopts.uart.base_address'] == BCM2835_PL011.base


@needs_payloads
@pytest.mark.parametrize('kernel, mode', [('kernel-hyp', MODE_HYP),
                                          ('kernel-hypx', MODE_SVC)])
def test_expected_mode_follows_the_exact_hyp_feature(kernel, mode):
    assert handoff.expected_report(modules(kernel=kernel), 'raspi2b')['entry.mode'] == mode


@needs_payloads
def test_relocatable_roottask_has_no_fixed_address():
    e = handoff.expected_report(modules(roottask='roottask-dyn'), 'raspi2b')
    assert 'kip.root_eip' not in e and 'seg.roottask.0.addr' not in e
    assert e['seg.roottask.1.tail'] == 'zero'

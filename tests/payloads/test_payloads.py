"""The built payloads have the shape the boot tests rely on."""

import struct

import pytest

from payload_paths import payload, payload_dir
import handoff
from records import KIP, MEM_DESC, constant
from shared import (DEFAULT_MODADDR, KERNEL_ENTRY, KERNEL_KIP, KERNEL_KOPTS,
                    LINK_ADDRESS, PAGE, ROOTTASK_LINK, SIGMA0_LINK, page_up)

pytestmark = pytest.mark.skipif(payload_dir() is None, reason='payloads not built')

LOADER = (LINK_ADDRESS, DEFAULT_MODADDR)

# name: KIP header, options header, features, KIP version, options magic,
# options version, descriptor slots; None stands for the value the loader
# expects (its constant), numbers are the variant's own (CMakeLists.txt)
KERNELS = {
    'kernel':                   (True,  True,  [], None, None, None, 100),
    'kernel-no-kip-phdr':       (False, True,  [], None, None, None, 100),
    'kernel-no-kopts-phdr':     (True,  False, [], None, None, None, 100),
    'kernel-hyp':               (True,  True,  ['arm:hyp'], None, None, None, 100),
    'kernel-hypx':              (True,  True,  ['arm:hypx'], None, None, None, 100),
    'kernel-utest':             (True,  True,  ['utest_opts=xxxxxxxx', 'arm:v7',
                                                'utest_opts=yyy', 'utest_opts='],
                                 None, None, None, 100),
    'kernel-kopts-bad-magic':   (True,  True,  [], None, 0x517A4B44, None, 100),
    'kernel-kopts-bad-version': (True,  True,  [], None, None, 2, 100),
    'kernel-kip-bad-version':   (True,  True,  [], 0x86004444, None, None, 100),
    'kernel-kip-minor-version': (True,  True,  [], 0x87AB4444, None, None, 100),
    'kernel-few-slots':         (True,  True,  [], None, None, None, 2),
    'kernel-hvc':               (True,  True,  [], None, None, None, 100),
    'kernel-desc-348':          (True,  True,  [], None, None, None, 100),
    'kernel-kip-on-4':          (True,  True,  [], None, None, None, 100),
}

# Variants whose KIP lies off its page's start (kernel.ld's KIP_SHIFT), or
# whose descriptors do not start at 0x200: (KIP address, descriptor offset).
PLACES = {
    'kernel-desc-348': (KERNEL_KIP, 348),
    'kernel-kip-on-4': (KERNEL_KIP + 4, 0x200),
}


def kip_magic():
    return KIP.field('magic').encode(constant('Qz_KIP_MAGIC'))


def phdr(phdrs, t):
    return [p for p in phdrs if p['type'] == t]


def inside_load(phdrs, p):
    return any(l['paddr'] <= p['paddr'] and p['paddr'] + p['memsz'] <= l['paddr'] + l['filesz']
               for l in phdr(phdrs, handoff.PT_LOAD))


@pytest.mark.parametrize('name', sorted(KERNELS))
def test_kernel_variant_shape(name):
    kip_hdr, kopts_hdr, features, version, magic, kversion, slots = KERNELS[name]
    version, magic, kversion = (
        constant(name) if value is None else value for value, name in (
            (version, 'Qz_KIP_VERSION_MORVEK'),
            (magic, 'Qz_kernel_options::Magic'),
            (kversion, 'Qz_kernel_options::Version_current')))
    entry, segs, dynamic, phdrs, _ = handoff.elf_info(payload(name))
    k = handoff.Kernel_image.read(payload(name))

    assert not dynamic
    kip_addr, desc_at = PLACES.get(name, (KERNEL_KIP, 0x200))
    assert [p['paddr'] for p in phdr(phdrs, handoff.PT_KIP)] == ([kip_addr] if kip_hdr else [])
    assert [p['paddr'] for p in phdr(phdrs, handoff.PT_KOPTS)] == ([KERNEL_KOPTS] if kopts_hdr else [])
    assert all(inside_load(phdrs, p) for p in phdr(phdrs, handoff.PT_KIP) + phdr(phdrs, handoff.PT_KOPTS))
    # Found by the page scan too; the options page right behind it.
    assert (k.kip_addr, k.kopts_addr) == (kip_addr, KERNEL_KOPTS)
    assert k.kip_field('magic') == constant('Qz_KIP_MAGIC')
    assert k.kip_field('version') == version
    assert k.features == features
    desc_off, nslots = k.descriptor_area()
    area = MEM_DESC.size * nslots
    # The descriptors are 32-bit words: 4 bytes are all they need.
    assert desc_off == desc_at and desc_off >= KIP.size and desc_off % 4 == 0
    assert nslots == slots
    strings = handoff.VERSION_STRINGS_UNIT * k.kip_field('offset_version_strings')
    assert desc_off + area < strings, 'descriptors run into the version strings'
    assert k.kip[desc_off:desc_off + area] == bytes(area)
    assert (k.kopts_field('magic'), k.kopts_field('version')) == (magic, kversion)
    assert k.kopts_field('core_spin_addr') not in (0, 0xFFFFFFFFFFFFFFFF)
    assert entry in range(KERNEL_ENTRY, KERNEL_ENTRY + PAGE)
    # Text and a data segment whose zeroed tail is larger than its file data.
    assert len(k.segments) == 2 and k.segments[1].file_size < k.segments[1].size
    assert all(s.addr + s.size <= LOADER[0] for s in segs)


def test_kernel_without_kip_has_no_magic_on_any_page():
    _, segs, _, phdrs, data = handoff.elf_info(payload('kernel-no-kip'))
    assert not phdr(phdrs, handoff.PT_KIP)
    for s in segs:
        for a in range(page_up(s.addr), s.addr + s.size, PAGE):
            assert handoff._bytes_at(phdrs, data, a, len(kip_magic())) != kip_magic()
    with pytest.raises(ValueError):
        handoff.Kernel_image.read(payload('kernel-no-kip'))


@pytest.mark.parametrize('name, link, dynamic', [
    ('sigma0', SIGMA0_LINK, False),
    ('roottask', ROOTTASK_LINK, False),
    ('roottask-dyn', LINK_ADDRESS, True),       # on the loader
])
def test_task_shape_and_segment_table(name, link, dynamic):
    entry, segs, has_dyn, phdrs, data = handoff.elf_info(payload(name))
    assert entry == link and has_dyn == dynamic
    assert [s.addr for s in segs] == [link, link + PAGE]
    assert segs[1].file_size < segs[1].size
    if dynamic:
        assert all(inside_load(phdrs, p) for p in phdr(phdrs, handoff.PT_DYNAMIC))
        # It collides with the loader: the loader has to move it.
        assert segs[0].addr < LOADER[1] and LOADER[0] < segs[-1].addr + segs[-1].size
    # The table behind the entry, each address relative to its own word,
    # names exactly the loadable segments.
    table = handoff._bytes_at(phdrs, data, entry, 12 + 12 * 2)
    magic, count = struct.unpack_from('<II', table, 4)
    assert (magic, count) == (0x54474553, 2)
    for i, s in enumerate(segs):
        words = struct.unpack_from('<3i', table, 12 + 12 * i)
        at = [entry + 12 + 12 * i + 4 * j + w for j, w in enumerate(words)]
        assert at == [s.addr, s.addr + s.file_size, s.addr + s.size]

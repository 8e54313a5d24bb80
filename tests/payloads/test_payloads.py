"""The built payloads have the shape the boot tests rely on."""

import struct

import pytest

from payload_paths import payload, payload_dir
import handoff

pytestmark = pytest.mark.skipif(payload_dir() is None, reason='payloads not built')

LOADER = (0x01000000, 0x01100000)

# name: KIP header, options header, features, KIP version, options magic,
# options version, descriptor slots
KERNELS = {
    'kernel':                   (True,  True,  [], 0x87004444, 0x517A4B43, 3, 100),
    'kernel-no-kip-phdr':       (False, True,  [], 0x87004444, 0x517A4B43, 3, 100),
    'kernel-no-kopts-phdr':     (True,  False, [], 0x87004444, 0x517A4B43, 3, 100),
    'kernel-hyp':               (True,  True,  ['arm:hyp'], 0x87004444, 0x517A4B43, 3, 100),
    'kernel-hypx':              (True,  True,  ['arm:hypx'], 0x87004444, 0x517A4B43, 3, 100),
    'kernel-utest':             (True,  True,  ['utest_opts=xxxxxxxx', 'arm:v7',
                                                'utest_opts=yyy', 'utest_opts='],
                                 0x87004444, 0x517A4B43, 3, 100),
    'kernel-kopts-bad-magic':   (True,  True,  [], 0x87004444, 0x517A4B44, 3, 100),
    'kernel-kopts-bad-version': (True,  True,  [], 0x87004444, 0x517A4B43, 2, 100),
    'kernel-kip-bad-version':   (True,  True,  [], 0x86004444, 0x517A4B43, 3, 100),
    'kernel-kip-minor-version': (True,  True,  [], 0x87AB4444, 0x517A4B43, 3, 100),
    'kernel-few-slots':         (True,  True,  [], 0x87004444, 0x517A4B43, 3, 2),
}


def phdr(phdrs, t):
    return [p for p in phdrs if p['type'] == t]


def inside_load(phdrs, p):
    return any(l['paddr'] <= p['paddr'] and p['paddr'] + p['memsz'] <= l['paddr'] + l['filesz']
               for l in phdr(phdrs, handoff.PT_LOAD))


@pytest.mark.parametrize('name', sorted(KERNELS))
def test_kernel_variant_shape(name):
    kip_hdr, kopts_hdr, features, version, magic, kversion, slots = KERNELS[name]
    entry, segs, dynamic, phdrs, _ = handoff.elf_info(payload(name))
    k = handoff.Kernel_image.read(payload(name))

    assert not dynamic
    assert [p['paddr'] for p in phdr(phdrs, handoff.PT_KIP)] == ([0x200000] if kip_hdr else [])
    assert [p['paddr'] for p in phdr(phdrs, handoff.PT_KOPTS)] == ([0x201000] if kopts_hdr else [])
    assert all(inside_load(phdrs, p) for p in phdr(phdrs, handoff.PT_KIP) + phdr(phdrs, handoff.PT_KOPTS))
    # Found by the page scan too; the options page right behind it.
    assert (k.kip_addr, k.kopts_addr) == (0x200000, 0x201000)
    assert k.word(0) == handoff.KIP_MAGIC and k.word(4) == version
    assert k.features == features
    desc_off, nslots = k.word(84) >> 16, k.word(84) & 0xFFFF
    assert desc_off >= 344 and desc_off % 8 == 0 and nslots == slots
    assert desc_off + 8 * nslots < 16 * k.kip[8], 'descriptors run into the version strings'
    assert k.kip[desc_off:desc_off + 8 * nslots] == bytes(8 * nslots)
    assert struct.unpack_from('<II', k.kopts) == (magic, kversion)
    assert struct.unpack_from('<Q', k.kopts, 44)[0] not in (0, 0xFFFFFFFFFFFFFFFF)
    assert entry in range(0x202000, 0x203000)
    # Text and a data segment whose zeroed tail is larger than its file data.
    assert len(k.segments) == 2 and k.segments[1].file_size < k.segments[1].size
    assert all(s.addr + s.size <= LOADER[0] for s in segs)


def test_kernel_without_kip_has_no_magic_on_any_page():
    _, segs, _, phdrs, data = handoff.elf_info(payload('kernel-no-kip'))
    assert not phdr(phdrs, handoff.PT_KIP)
    for s in segs:
        for a in range((s.addr + 0xFFF) & ~0xFFF, s.addr + s.size, 0x1000):
            assert handoff._bytes_at(phdrs, data, a, 4) != struct.pack('<I', handoff.KIP_MAGIC)
    with pytest.raises(ValueError):
        handoff.Kernel_image.read(payload('kernel-no-kip'))


@pytest.mark.parametrize('name, link, dynamic', [
    ('sigma0', 0x00400000, False),
    ('roottask', 0x00600000, False),
    ('roottask-dyn', 0x01000000, True),
])
def test_task_shape_and_segment_table(name, link, dynamic):
    entry, segs, has_dyn, phdrs, data = handoff.elf_info(payload(name))
    assert entry == link and has_dyn == dynamic
    assert [s.addr for s in segs] == [link, link + 0x1000]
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

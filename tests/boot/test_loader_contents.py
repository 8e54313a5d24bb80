"""What the linked loader is made of: no floating-point code and no heap.

The loader prints no floating-point number and allocates nothing, yet the C
library's full printf engine brings its floating-point conversion and the
soft-float arithmetic, and its stdio names the allocator. Both are kept out
(integer-only printf, an allocator of the loader's own that refuses); these
cases fail as soon as either comes back, from the library or from the
loader's own code. The link map tells which library members were linked,
the symbol table which routines the loader holds; a boot of the test build
shows that a call of the allocator ends in words."""

import re

import pytest

from images import (FAULTS_ELF, LOADER_ELF, loader_symbols, make_image,
                    needs_faults_loader, needs_loader, needs_mkimage,
                    placeholder_kernel)
from shared import PROMPT

MAP = LOADER_ELF.with_suffix('.map')

# Library members of the C library (lib_a-<name>.o) and of the compiler's
# run-time library (<name>.o) that must not be linked.
FLOAT_MEMBERS = re.compile(
    r'(?!.*iprintf$).*printf$'          # the floating-point printf engine
    r'|.*dtoa.*|mprec|strto(d|f|ld)|s_frexp|s_ldexp|.*fpclassify'
    r'|_arm_\w*[sd]f\w*'                # soft-float arithmetic
    r'|_(add|sub|mul|div|neg|cmp|fix|float|extend|trunc|unord)\w*[sd]f\w*')
HEAP_MEMBERS = re.compile(
    r'mallocr|freer|reallocr|callocr|malloc|free|realloc|calloc|sbrkr|mlock'
    r'|msizer|mallinfor|mallstatsr|memalignr|vallocr|pvallocr')

# Soft-float routines by their run-time ABI names (double and float
# arithmetic, comparisons, conversions), wherever they come from.
FLOAT_SYMBOLS = re.compile(
    r'__aeabi_(d|f|[iu]?[il]2[df]|ul2[df])\w*'
    r'|__\w+[sd]f[23]|__(fix|fixuns)[sd]f[sd]i|__float(un)?[sd]i[sd]f'
    r'|_dtoa_r|_vfprintf_r|_svfprintf_r')
HEAP_SYMBOLS = re.compile(r'__malloc_av_|__malloc_sbrk_base|_malloc_trim_r'
                          r'|_sbrk_r|_sbrk|_mallinfo_r')


def linked_members():
    """The archive members the link pulled in, by name."""
    text = MAP.read_text()
    start = text.index('Archive member included')
    end = text.index('Discarded input sections', start)
    names = set()
    for line in text[start:end].splitlines():
        m = re.match(r'^\S+\.a\((?:lib_a-)?([\w-]+)\.o\)', line)
        if m:
            names.add(m.group(1))
    return names


def forbidden(names, pattern):
    return sorted(n for n in names if pattern.fullmatch(n))


@needs_loader
@pytest.mark.skipif(not MAP.exists(), reason=f'no link map ({MAP})')
@pytest.mark.parametrize('what, pattern', [
    ('floating-point', FLOAT_MEMBERS), ('heap', HEAP_MEMBERS)],
    ids=['floating-point', 'heap'])
def test_no_such_library_code_linked(what, pattern):
    members = linked_members()
    assert 'vfiprintf' in members, 'the map lists no library members'
    assert forbidden(members, pattern) == [], \
        f'{what} code of the libraries linked into the loader'


@needs_loader
@pytest.mark.parametrize('what, pattern', [
    ('floating-point', FLOAT_SYMBOLS), ('heap', HEAP_SYMBOLS)],
    ids=['floating-point', 'heap'])
def test_no_such_routines_in_the_loader(what, pattern):
    assert forbidden(set(loader_symbols()), pattern) == [], \
        f'{what} routines in the loader'


@needs_faults_loader
@needs_mkimage
def test_a_call_of_the_allocator_ends_in_words(boot, tmp_path):
    image = make_image(tmp_path / 'heap.img', [placeholder_kernel()],
                       cmdline='-fault=heap', loader=FAULTS_ELF,
                       # "-fault=" is the test build's option
                       options=['--unchecked'])
    b = boot(image, machine='raspi2b', load='link', entry='firmware')
    b.expect_lines(['malloc(16): the loader has no heap', '', PROMPT])
    b.reboot_on_key()

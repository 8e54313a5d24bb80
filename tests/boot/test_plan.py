"""The plan of `kelvarine-mkimage --plan` against the boot: for several
images and boards, what the planner prints of the loader's start-up (RAM
map, module moves, loading, the region list, up to the kernel's entry or
the loader's stop) must be what the loader prints on the console, and the
KIP memory descriptors it lists must be those the test kernel reports."""

import os
import pathlib
import subprocess
import sys

import pytest

import handoff
from elf_variants import Elf_bytes
from images import (LOADER_ELF, MKIMAGE, Module, data_module, make_image,
                    needs_loader, needs_mkimage)
from planning import BOARD_ONLY, plan, plan_descriptors, reported_descriptors
from ram_map import region_dump
from shared import BOARD_PER_CPU, MACHINES, MiB, PLAIN_PROMPT, PROMPT

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / 'payloads'))
import payload_paths  # noqa: E402

needs_payloads = pytest.mark.skipif(
    payload_paths.payload_dir() is None,
    reason='the test payloads are not built (target payloads)')

pytestmark = [needs_loader, needs_mkimage, needs_payloads]

def payload(name):
    return payload_paths.payload(name)


def base_modules(d, sigma0=None, roottask='roottask'):
    return [Module('kernel', payload('kernel'), name='kernel.elf'),
            Module('sigma0', sigma0 or payload('sigma0'), name='sigma0.elf'),
            Module('roottask', payload(roottask), name='roottask.elf'),
            data_module(d, 'data.bin', 3 * 4096 + 5)]


def sigma0_on_the_loader(d):
    e = Elf_bytes(payload('sigma0'))
    e.move_by(0x1001000 - e.entry)
    return e.write(d / 'sigma0-moved.elf')


# name: (modules of a directory, loader command line, how the boot ends:
# None for the kernel's entry, else the line of the loader's message)
CASES = {
    'standard': (base_modules, '', None),
    'modaddr-and-maxmem': (base_modules, '-modaddr 0x03000000 -maxmem=200', None),
    'mem-option': (base_modules, '-mem=64M@0 -mem=16M@0x08000000', None),
    'presetmem': (base_modules, '-presetmem=0x5a', None),
    'relocated-roottask': (
        lambda d: base_modules(d, roottask='roottask-dyn'),
        '-modaddr 0x00700000', None),
    'sigma0-on-the-loader': (
        lambda d: base_modules(d, sigma0=sigma0_on_the_loader(d)), '',
        'region overlap'),
    'no-room-for-the-modules': (
        # 64 KiB below the end of the largest RAM (raspi4b's), above the
        # others'
        base_modules, '-modaddr 0x7fff0000',
        'fatal: could not find free RAM region for modules'),
}


def loader_lines(lines, end):
    """The lines behind the build line up to `end` (a predicate of a line;
    the line itself is left out), without those only a board prints."""
    start = next(i for i, l in enumerate(lines) if l.startswith('  Build: '))
    out = []
    for line in lines[start + 1:]:
        if end(line):
            return out
        if not BOARD_ONLY.match(line):
            out.append(line)
    raise AssertionError('no end in:\n' + '\n'.join(lines))


@pytest.fixture(scope='module')
def image_of(tmp_path_factory):
    made = {}

    def make(case):
        if case not in made:
            mods, cmdline, _ = CASES[case]
            d = tmp_path_factory.mktemp(case)
            made[case] = make_image(d / 'kelvarine.img', mods(d), cmdline,
                                    options=['--unchecked'])
        return made[case]
    return make


@pytest.mark.parametrize('machine', (*BOARD_PER_CPU, 'raspi4b'))
@pytest.mark.parametrize('case', CASES)
def test_the_plan_is_what_the_boot_does(boot, image_of, case, machine):
    image = image_of(case)
    planned, status = plan(image, machine)
    stop = CASES[case][2]
    b = boot(image, machine=machine, entry='firmware')
    if stop is None:
        assert status == 0, '\n'.join(planned)
        b.expect(handoff.END)
        console = b.lines
        ends = lambda l: l.startswith('  Starting kernel ')  # noqa: E731
        assert loader_lines(planned, ends) == loader_lines(console, ends)
        assert region_dump(planned) == region_dump(console)
        descs = plan_descriptors(planned)
        assert descs and descs == reported_descriptors(
            handoff.parse_report(b.output))
    else:
        assert status == 1, '\n'.join(planned)
        b.expect(PROMPT)
        console = b.lines
        theirs = loader_lines(console, lambda l: l == PROMPT)
        # The plan is read through a pipe: the prompt without its bold.
        assert loader_lines(planned, lambda l: l == PLAIN_PROMPT) == theirs
        assert stop in theirs
        b.reboot_on_key()


def test_a_plan_made_while_building_agrees_with_one_of_the_written_image(
        tmp_path):
    mods = base_modules(tmp_path)
    out = tmp_path / 'k.img'
    cmd = [str(MKIMAGE), '-q', '-o', str(out), '--loader', str(LOADER_ELF),
           '--plan', 'raspi2b']
    for m in mods:
        cmd += ['--module', f'{m.type}={m.path}']
    built = subprocess.run(cmd, capture_output=True, text=True, timeout=60)
    assert built.returncode == 0, built.stderr
    again, status = plan(out, 'raspi2b')
    assert status == 0
    assert built.stdout.split('\n') == again
    (_, ram), = MACHINES['raspi2b'].ram
    assert f'  md   0: 00000001 {ram - 1:08x}  ' in built.stdout


def build_warnings(d, mods):
    """The image tool's warnings on building `mods` (checked, without a
    plan of its own)."""
    cmd = [str(MKIMAGE), '-q', '-o', str(d / 'k.img'), '--loader',
           str(LOADER_ELF)]
    for m in mods:
        cmd += ['--module', f'{m.type}={m.path}']
        cmd += ['--name', m.name] if m.name else []
    built = subprocess.run(cmd, capture_output=True, text=True, timeout=60)
    assert built.returncode == 0, built.stderr
    return built.stderr.splitlines()


def test_the_build_predicts_a_stop_only_where_the_plan_stops(tmp_path):
    """The build's warning about the boot comes from the plan: a
    relocatable kernel linked on the loader is moved and boots, a fixed
    sigma0 there stops the boot."""
    pic = [Module('kernel', payload('kernel-pic'), name='kernel-pic.elf'),
           *base_modules(tmp_path)[1:]]
    assert build_warnings(tmp_path, pic) == []
    plan_lines, status = plan(tmp_path / 'k.img', 'raspi2b')
    assert status == 0, '\n'.join(plan_lines)

    fixed = base_modules(tmp_path, sigma0=sigma0_on_the_loader(tmp_path))
    (warning,) = build_warnings(tmp_path, fixed)
    assert warning.startswith('kelvarine-mkimage: warning: "sigma0.elf" '
                              '[0x01001000, 0x'), warning
    assert 'overlaps ".kelvarine" [0x01000000, 0x' in warning, warning
    assert warning.endswith(': the boot stops with "region overlap" (the plan '
                            'of raspi2b shows it; link it elsewhere)'), warning


# A planner whose loader words its lines differently: the real one, its
# console rewritten on the way to the image tool.
REWORDING_PLANNER = """#!/usr/bin/python3
import subprocess, sys
r = subprocess.run([{planner!r}, *sys.argv[1:]], capture_output=True,
                   text=True)
for old, new in {words!r}:
    r.stdout = r.stdout.replace(old, new)
sys.stdout.write(r.stdout)
sys.stderr.write(r.stderr)
sys.exit(r.returncode)
"""

REWORDED = [('region overlap', 'regions collide'),
            ('could not find free RAM region for modules', 'modules: no room'),
            ('bytes above', 'bytes from'), ('  RAM: ', '  Memory: '),
            ('New region for list', 'Adding to list'),
            ('overlaps with:', 'collides with:'), ('Scanning', 'Reading')]


@pytest.mark.parametrize('case', ['sigma0-on-the-loader',
                                  'no-room-for-the-modules'])
def test_the_tool_takes_values_not_the_loaders_words(image_of, tmp_path,
                                                     case):
    """What the tool computes from a plan, its explanation and its
    picture, comes from the planner's values: rewording the loader's lines
    changes nothing of it."""
    planner = tmp_path / 'kelvarine-plan'
    planner.write_text(REWORDING_PLANNER.format(
        planner=str(MKIMAGE.parent / 'kelvarine-plan'), words=REWORDED))
    planner.chmod(0o755)
    image = image_of(case)
    runs = {}
    for who, env in (('loader', {}), ('reworded', {'KELVARINE_PLAN': str(planner)})):
        svg = tmp_path / f'{who}.svg'
        r = subprocess.run([str(MKIMAGE), '--plan', 'raspi2b', '--plan-svg',
                            str(svg), '--loader', str(LOADER_ELF), str(image)],
                           capture_output=True, text=True, timeout=60,
                           env={**os.environ, **env})
        runs[who] = (r.returncode, r.stderr, svg.read_text())
        shown = r.stdout
    assert 'Reading kernel.elf' in shown         # the reworded console
    assert runs['reworded'] == runs['loader']
    assert runs['loader'][0] == 1 and 'data-warning="yes"' in runs['loader'][2]


# -- the map as a picture -----------------------------------------------------

SVG = '{http://www.w3.org/2000/svg}'


def svg_regions(root):
    """(begin, end, name, warning, label) of every labelled shape."""
    shapes = []
    for g in root.iter(SVG + 'g'):
        if g.get('class') != 'region':
            continue
        assert g.find(SVG + 'rect') is not None
        label = g.find(SVG + 'text').text
        shapes.append((int(g.get('data-begin'), 16), int(g.get('data-end'), 16),
                       g.get('data-name'), g.get('data-warning') == 'yes',
                       label))
    return shapes


# The names of base_modules' modules.
MODULE_NAMES = {'kernel.elf', 'sigma0.elf', 'roottask.elf', 'data.bin'}


# The region of the list each (name) or the mark where the loader stops,
# and the line that says why: the loader's message, or the modules' values
# where it prints more than a line.
@pytest.mark.parametrize('case, warnings, stop', [
    ('standard', [], None),
    ('sigma0-on-the-loader', ['new: sigma0.elf', 'overlapped: kelvarine'],
     'The loader stops: region overlap'),
    ('no-room-for-the-modules', ['modules (0x00015000 bytes): no room'],
     'The loader stops: no free RAM for the modules (84.0 KiB) above the '
     'module address 0x7fff0000'),
])
def test_the_plan_draws_the_memory_map(image_of, tmp_path, case, warnings,
                                       stop):
    import xml.etree.ElementTree as ET
    image = image_of(case)
    svg = tmp_path / 'map.svg'
    lines, status = plan(image, 'raspi2b', '--plan-svg', str(svg))
    assert status == (0 if not warnings else 1), '\n'.join(lines)
    root = ET.parse(svg).getroot()
    shapes = svg_regions(root)
    for begin, end, name, _, label in shapes:
        # Each stretch with its range and its size.
        assert f'[{begin:#010x}, {end:#010x}] ' in label and name in label
        size = (end - begin + 1) / MiB
        assert label.endswith(f'{size:.1f} MiB' if size >= 0.1
                              else f'{size * 1024:.1f} KiB'), label
    # The title: board, image, the loader's options.
    title = f'Memory map of {image} on raspi2b, loader options "{CASES[case][1]}"'
    assert root.find(SVG + 'title').text == title
    texts = [t.text for t in root.iter(SVG + 'text')]
    assert title in texts
    # Every module by its name, where it lies at the end.
    modules = {n for b, e, n, _, _ in shapes if n in MODULE_NAMES}
    assert modules == MODULE_NAMES, shapes
    # Where the loader stops: its message and the end of the board's RAM.
    assert [t for t in texts if t.startswith('The loader stops')] \
        == ([stop] if stop else [])
    if warnings:
        assert "The board's RAM from 0 ends at 0x3c000000 (960.0 MiB)" in texts
    colours = {g.get('data-kind'): g.find(SVG + 'rect').get('fill')
               for g in root.iter(SVG + 'g') if g.get('class') == 'region'}
    if not warnings:
        assert colours['kip'] != colours['kopts']
    drawn = {(b, e) for b, e, _, _, _ in shapes}
    planned = region_dump(lines)
    # Every region of the loader's last list, by its range.
    assert {(b, e) for b, e, _, _ in planned} <= drawn
    kinds = {g.get('data-kind') for g in ET.parse(svg).getroot().iter(SVG + 'g')}
    assert 'free' in kinds
    if not warnings:
        assert {'kip', 'kopts', 'loader', 'kernel', 'modules'} <= kinds
    assert sorted(n for _, _, n, w, _ in shapes if w) == sorted(warnings)

    png = tmp_path / 'map.png'
    subprocess.run(['rsvg-convert', '-o', str(png), str(svg)], check=True,
                   timeout=60)
    assert png.read_bytes()[:8] == b'\x89PNG\r\n\x1a\n'

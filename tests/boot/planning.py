"""The image tool's plan as the boot cases read it: the planner's lines and
status for an image, and the KIP descriptors it lists, to be compared with
the console and the test kernel's report of a boot."""

import re
import subprocess

from images import LOADER_ELF, MKIMAGE

# What the loader prints on the board only: the CPU mode switch depends on
# the mode the board enters the loader in.
BOARD_ONLY = re.compile(r'  (Detected HYP kernel|Non-HYP kernel detected)')
PLAN_MD = re.compile(r'  md +(\d+): ([0-9a-f]{8}) ([0-9a-f]{8})  .*')


def plan(image, machine, *options):
    """The planner's output lines and exit status for an existing image."""
    r = subprocess.run([str(MKIMAGE), '--plan', machine, *options, '--loader',
                        str(LOADER_ELF), str(image)],
                       capture_output=True, text=True, timeout=60)
    return r.stdout.split('\n'), r.returncode


def plan_descriptors(lines):
    return [(int(m.group(2), 16), int(m.group(3), 16))
            for m in map(PLAN_MD.fullmatch, lines) if m]


def reported_descriptors(report):
    return [tuple(int(w, 16) for w in report[f'kip.md.{i}'].split())
            for i in range(int(report.get('kip.md.count', '0'), 16))]

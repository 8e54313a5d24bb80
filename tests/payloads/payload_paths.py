"""Where the built payloads are, for the payloads' own tests, and the
helper modules they share with the boot cases (tests/boot, tests/common)."""

import os
import sys

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), '..', '..'))
sys.path.insert(0, os.path.join(ROOT, 'tests', 'boot'))
sys.path.insert(0, os.path.join(ROOT, 'tests', 'common'))

CANDIDATES = [os.environ.get('KELVARINE_PAYLOAD_DIR', ''),
              os.path.join(ROOT, 'build', 'arm', 'tests', 'payloads'),
              os.path.join(ROOT, 'build', 'arm-payloads', 'tests', 'payloads')]


def payload_dir():
    for d in CANDIDATES:
        if d and os.path.exists(os.path.join(d, 'kernel.elf')):
            return d
    return None


def payload(name):
    return os.path.join(payload_dir(), name + '.elf')

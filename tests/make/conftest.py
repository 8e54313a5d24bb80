import subprocess
import sys

import pytest

from build_paths import REPO

# The shared numbers and texts of the Python tests.
sys.path.insert(0, str(REPO / 'tests' / 'common'))


@pytest.fixture(scope='session')
def demo_image(tmp_path_factory):
    """The demo image of `make run`, written by tests/boot/demo.py."""
    out = tmp_path_factory.mktemp('demo') / 'demo.img'
    r = subprocess.run(['/usr/bin/python3', str(REPO / 'tests/boot/demo.py'),
                        '--image', str(out)], capture_output=True, text=True)
    if r.returncode != 0 or not out.exists():
        pytest.fail(f'the demo image could not be made (make host arm first):\n'
                    f'{r.stdout}{r.stderr}')
    return out

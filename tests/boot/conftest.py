"""Fixtures for the emulator boot cases (see boot_harness)."""

import pathlib
import shutil
import sys

import pytest

# The helpers shared by all Python tests: records.py, shared.py.
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / 'common'))

import boot_harness  # noqa: E402


def pytest_collection_modifyitems(items):
    if shutil.which(boot_harness.QEMU) is None:
        skip = pytest.mark.skip(reason=f'{boot_harness.QEMU} not installed')
        for item in items:
            item.add_marker(skip)


@pytest.fixture
def boot():
    """boot(image, machine=..., load=..., entry=..., secondaries=...,
    extra_args=..., timeout=...) starts a Boot; every emulator it started
    is stopped when the test ends, whatever the outcome."""
    started = []

    def start(image, **kwargs):
        b = boot_harness.Boot(image, **kwargs)
        started.append(b)
        return b.start()

    yield start
    # Every boot is closed, even behind one whose close fails.
    failures = []
    for b in started:
        try:
            b.close()
        except boot_harness.BootFailure as failure:
            failures.append(failure)
    if failures:
        raise failures[0]

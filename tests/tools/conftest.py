import os
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

HERE = Path(__file__).resolve().parent
INPUTS = HERE / "inputs"
REPO = HERE.parent.parent
# The helpers shared by all Python tests: records.py, shared.py.
sys.path.insert(0, str(REPO / "tests" / "common"))


@pytest.fixture(scope="session")
def mkimage():
    tool = os.environ.get("KELVARINE_MKIMAGE",
                          str(REPO / "build/host/tools/kelvarine-mkimage"))
    if not os.access(tool, os.X_OK):
        pytest.fail(f"image builder not found at {tool}; build it and set KELVARINE_MKIMAGE")
    return tool


def _arm_link(out, *args):
    subprocess.run(["arm-none-eabi-gcc", "-nostdlib", "-nostartfiles", *args,
                    "-o", str(out)], check=True)
    return out


@pytest.fixture(scope="session")
def arm_inputs(tmp_path_factory):
    d = tmp_path_factory.mktemp("arm")
    loader = _arm_link(d / "loader.elf", "-T", str(INPUTS / "fake_loader.ld"),
                       str(INPUTS / "fake_loader.S"))
    payload = _arm_link(d / "payload.elf", "-Wl,-Ttext=0x00200000",
                        str(INPUTS / "payload.S"))
    return {"loader": loader, "payload": payload}


@pytest.fixture
def run_mkimage(mkimage):
    def run(*args):
        # A timeout, so that a tool that blocks (on a FIFO, say) fails the
        # case instead of hanging the run.
        return subprocess.run([mkimage, *map(str, args)], capture_output=True,
                              text=True, timeout=60)
    return run


@pytest.fixture
def files(tmp_path, arm_inputs):
    """Module files: the ARM payload under three names, and two data files,
    one of them a page plus one byte so that its page tail gets padded."""
    from shared import PAGE
    f = {}
    for n in ("kern", "sig0", "root"):
        f[n] = tmp_path / n
        shutil.copy(arm_inputs["payload"], f[n])
    f["big"] = tmp_path / "big.bin"
    f["big"].write_bytes(bytes((i * 7) & 0xFF for i in range(PAGE + 1)))
    f["small"] = tmp_path / "small.txt"
    f["small"].write_bytes(b"one line of data\n")
    f["loader"] = arm_inputs["loader"]
    f["out"] = tmp_path / "out" / "image.bin"
    f["out"].parent.mkdir()
    return f

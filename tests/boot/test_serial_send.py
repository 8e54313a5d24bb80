"""The harness's sender (serial_send) against lrzsz's own receiver `rb`:
what it relays arrives whole, its faults hit the line as they say, and the
share of the line's bytes that carry the file with 1 KiB blocks."""

import os
import shutil
import subprocess
import threading

import pytest

from serial_send import Fault, Sender

pytestmark = pytest.mark.skipif(
    shutil.which('sb') is None or shutil.which('rb') is None,
    reason='lrzsz (sb, rb) not installed')

CAN = 0x18
SIZE = 150000


def send_to_rb(tmp_path, files, fault=None):
    """sb through the sender into rb in tmp_path/in; returns the result,
    rb's exit status and what the receiver got on the line."""
    into = tmp_path / 'in'
    into.mkdir(parents=True)
    rb = subprocess.Popen(['rb', '-y'], cwd=into, stdin=subprocess.PIPE,
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    line = bytearray()

    def write(data):
        line.extend(data)
        try:
            rb.stdin.write(data)
            rb.stdin.flush()
        except BrokenPipeError:
            pass
    sender = Sender(files, write, fault)

    def answers():
        for chunk in iter(lambda: os.read(rb.stdout.fileno(), 4096), b''):
            sender.feed(chunk)
    reader = threading.Thread(target=answers, daemon=True)
    reader.start()
    result = sender.run(timeout=60)
    if fault and fault.kind == 'stop':
        rb.stdin.close()        # the line falls silent for good
    try:
        status = rb.wait(60)
    finally:
        rb.kill()
    reader.join(10)
    return result, status, bytes(line), into


@pytest.fixture
def image(tmp_path):
    path = tmp_path / 'image.bin'
    path.write_bytes(os.urandom(SIZE))
    return path


def test_a_file_arrives_whole_with_1k_blocks(tmp_path, image):
    result, status, line, into = send_to_rb(tmp_path, [image])
    assert (result.status, status) == (0, 0), result.messages
    assert (into / 'image.bin').read_bytes() == image.read_bytes()
    assert line.count(b'\x02') * 1024 > SIZE * 0.9
    assert result.share >= 0.97, result


def test_a_batch_of_two_files_arrives_whole(tmp_path, image):
    second = tmp_path / 'second.bin'
    second.write_bytes(b'second file\n' * 100)
    result, status, _, into = send_to_rb(tmp_path, [image, second])
    assert (result.status, status) == (0, 0), result.messages
    assert (into / 'second.bin').read_bytes() == second.read_bytes()
    assert (into / 'image.bin').read_bytes() == image.read_bytes()


def test_a_byte_changed_in_flight_is_sent_again(tmp_path, image):
    clean = send_to_rb(tmp_path / 'clean', [image])[0]
    result, status, _, into = send_to_rb(tmp_path, [image], Fault('corrupt', 2))
    assert (result.status, status) == (0, 0), result.messages
    assert (into / 'image.bin').read_bytes() == image.read_bytes()
    # The altered frame went twice.
    assert result.sent == clean.sent + 1029


def test_a_stopped_sender_sends_nothing_more(tmp_path, image):
    result, status, line, into = send_to_rb(tmp_path, [image], Fault('stop', 3))
    assert result.status == -9 and status != 0
    # Block 0 and two data blocks, nothing behind them.
    assert len(line) == 133 + 2 * 1029


def test_a_cancelled_sender_sends_lrzszs_cancel(tmp_path, image):
    result, status, line, _ = send_to_rb(tmp_path, [image], Fault('cancel', 3))
    assert result.status != 0 and status != 0
    assert line[133 + 2 * 1029:] == bytes([CAN] * 10 + [8] * 10)

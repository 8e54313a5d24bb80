"""Files sent to the loader's serial boot with lrzsz's `sb` (YMODEM batch,
CRC-16, 1 KiB blocks) through a console line, with a fault of the line or
of the sender injected on the way when a case asks for one.

    sender = Sender(files, write=line_write, fault=Fault('corrupt', 2))
    tap = sender.feed       # the receiver's bytes, as they arrive
    result = sender.run(timeout=60)

`write(bytes)` puts sb's bytes on the line towards the receiver; `feed`
takes the receiver's bytes and hands them to sb (never blocking: what sb
does not read in time is dropped, as a line drops what no one reads).
The sender's stream is followed frame by frame (a frame is a block: SOH or
STX, block number, its complement, 128 or 1024 data bytes, CRC-16), so a
fault hits the frame it names, counted from 0 (block 0, the file's name
and size) over every frame sb sends, repeats included:

- 'corrupt': the first data byte of that frame altered, once: the receiver
  answers NAK and sb sends the frame again;
- 'stop': once that many frames have passed, sb is killed and nothing more
  reaches the line: the sender stopped half-way;
- 'cancel': then sb is interrupted, and lrzsz cancels the transfer as it
  does (CAN ten times, ten backspaces), which reaches the line.

For 'stop' and 'cancel' the receiver's answer to the last frame is kept
from sb, so that sb sends no further frame before it is stopped.
"""

import dataclasses
import os
import select
import signal
import subprocess
import tempfile
import time

SB = 'sb'
# 1 KiB blocks: without -k, sb's YMODEM sends 128-byte blocks, and every
# block costs an answer and a turn of the line.
SB_ARGS = ('-k',)

SOH, STX = 0x01, 0x02
FRAME_SIZES = {SOH: 3 + 128 + 2, STX: 3 + 1024 + 2}
FIRST_DATA_BYTE = 3
FAULTS = ('corrupt', 'stop', 'cancel')


@dataclasses.dataclass(frozen=True)
class Fault:
    kind: str
    frame: int

    def __post_init__(self):
        if self.kind not in FAULTS:
            raise ValueError(f'unknown fault {self.kind!r}')


@dataclasses.dataclass
class Result:
    """How sb ended (its exit status, its messages), and the line's bytes
    while it ran: `sent` by sb, `answered` by the receiver (and handed to
    sb), `payload` the bytes of the files."""
    status: int
    sent: int
    answered: int
    payload: int
    messages: str

    @property
    def share(self):
        """The share of the line's bytes, both ways, that carry the files."""
        return self.payload / max(1, self.sent + self.answered)


class Sender:
    def __init__(self, files, write, fault=None, progress=None):
        self.files = [str(f) for f in files]
        self._write = write
        self.fault = fault
        # sb's messages and progress: to `progress` (a file), else kept
        # for the result.
        self._progress = progress
        self._proc = None
        self._stopped = False
        self._stdin = None
        self._halted = False
        self._faulted = False
        self._left = 0          # bytes of the current frame still to come
        self._at = 0            # of the current frame, passed
        self.frames = 0         # complete frames passed
        self.sent = 0
        self.answered = 0

    def feed(self, data):
        """The receiver's bytes, for sb."""
        fd = self._stdin
        if fd is None or self._halted:
            return
        try:
            self.answered += os.write(fd, data)
        except (BlockingIOError, BrokenPipeError, OSError):
            pass

    def _pass(self, chunk):
        """The bytes of `chunk` that go on the line, fault applied; sets
        _halted where a stop or a cancel is due behind them."""
        out = bytearray()
        for b in chunk:
            if self._left == 0:
                self._left, self._at = FRAME_SIZES.get(b, 1), 0
                framed = self._left > 1
            else:
                framed = True
            if (self.fault and self.fault.kind == 'corrupt' and framed
                    and not self._faulted and self.frames == self.fault.frame
                    and self._at == FIRST_DATA_BYTE):
                b ^= 0xFF
                self._faulted = True
            out.append(b)
            self._at += 1
            self._left -= 1
            if framed and self._left == 0:
                self.frames += 1
                if (self.fault and self.fault.kind in ('stop', 'cancel')
                        and self.frames == self.fault.frame):
                    self._halted = True
                    break
        return bytes(out)

    def stop(self):
        """Ends sb, now or as soon as run() starts it; run() then
        returns."""
        self._stopped = True
        proc = self._proc
        if proc is not None and proc.poll() is None:
            proc.kill()

    def run(self, timeout):
        """Runs sb to its end (killed after `timeout` seconds, or by the
        fault); returns a Result."""
        messages = self._progress or tempfile.TemporaryFile('w+')
        deadline = time.monotonic() + timeout
        self._proc = subprocess.Popen(
            [SB, *SB_ARGS, '-vv', *self.files], stdin=subprocess.PIPE,
            stdout=subprocess.PIPE, stderr=messages)
        if self._stopped:
            self._proc.kill()
        self._stdin = self._proc.stdin.fileno()
        os.set_blocking(self._stdin, False)
        out = self._proc.stdout.fileno()
        try:
            while True:
                left = deadline - time.monotonic()
                if left <= 0 or not select.select([out], [], [], left)[0]:
                    self._proc.kill()
                    break
                chunk = os.read(out, 4096)
                if not chunk:
                    break
                if self._halted and self.fault.kind == 'stop':
                    continue
                halted = self._halted
                data = chunk if halted else self._pass(chunk)
                if data:
                    self._write(data)
                    self.sent += len(data)
                if self._halted and not halted:
                    self._proc.send_signal(signal.SIGKILL
                                           if self.fault.kind == 'stop'
                                           else signal.SIGINT)
            status = self._proc.wait()
        finally:
            if self._proc.poll() is None:
                self._proc.kill()
                self._proc.wait()
            self._stdin = None
            self._proc.stdin.close()
            self._proc.stdout.close()
        text = ''
        if self._progress is None:
            messages.seek(0)
            text = messages.read()
            messages.close()
        payload = sum(os.path.getsize(f) for f in self.files)
        return Result(status, self.sent, self.answered, payload, text)

"""Processes of the cases of tests/make: each waited for with a bound."""

import os
import signal


def wait_or_kill(proc, timeout):
    """Waits for `proc`, started in a session of its own, for `timeout`
    seconds; kills its whole process group if it is still running then
    (the timeout still fails the case)."""
    try:
        proc.wait(timeout)
    finally:
        if proc.poll() is None:
            os.killpg(proc.pid, signal.SIGKILL)
            proc.wait()
    return proc.returncode

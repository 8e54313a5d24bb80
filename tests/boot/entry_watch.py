"""The CPU state where a boot image is entered, core by core: at its load
address, where the firmware enters the loader, and at the first byte of
the image the loader received by serial boot and enters in turn. Taken
with gdb-multiarch through the emulator's debugger stub (AArch32
emulators only: qemu-system-aarch64's stub shows a core in AArch32 by its
AArch64 registers).

    watch = Entry_watch(machine, first=4, second=4)
    b = boot(card, paused=True, extra_args=watch.emulator_args, ...)
    watch.start(b.entry_address)          # gdb lets the machine run
    ... b.send_files([image]) ...
    first, second = watch.states()        # [{'r0': ..., 'cpsr': ...}, ...]

The received image's first byte is taken from the loader itself, where it
hands it over: the first argument of Parked_cpus::redirect (the parked
CPUs' way out, before they are woken) or of arm_enter_image (the boot
CPU's jump), whichever comes first.
"""

import json
import os
import shutil
import subprocess
import tempfile

import pytest

from images import loader_symbols
from shared import MACHINES

GDB = 'gdb-multiarch'
HAND_OVER = ('_ZN11Parked_cpus8redirectEmj', 'arm_enter_image')
# Every mode's registers; HYP mode's where the core has it.
REGISTERS = ('r0', 'r1', 'r2', 'r3', 'pc', 'cpsr', 'SCTLR', 'VBAR')
HYP_REGISTERS = ('SCTLR_EL2', 'VBAR_EL2')
MARK = 'ENTRY '

SCRIPT = r'''
import gdb, json, os
p = json.loads(os.environ['ENTRY_WATCH'])
gdb.execute('set pagination off')
gdb.execute('set architecture arm')
gdb.execute('target remote ' + p['socket'])

def hits(address, count, stage):
    gdb.execute('delete')
    gdb.execute('break *%#x' % address)
    for _ in range(count):
        gdb.execute('continue')
        state = {n: int(gdb.parse_and_eval('$' + n)) & 0xffffffff
                 for n in p['registers']}
        state['stage'] = stage
        state['thread'] = gdb.selected_thread().num
        print('%s%s' % (p['mark'], json.dumps(state)), flush=True)

hits(p['load'], p['first'], 'first')
gdb.execute('delete')
for h in p['hand_over']:
    gdb.execute('break *%#x' % h)
gdb.execute('continue')
hits(int(gdb.parse_and_eval('$r0')) & 0xffffffff, p['second'], 'second')
gdb.execute('delete')
gdb.execute('detach')
'''


class Entry_watch:
    def __init__(self, machine, first, second):
        if MACHINES[machine].aarch64:
            raise ValueError(f'{machine}: gdb sees its cores in AArch64')
        if shutil.which(GDB) is None:
            pytest.skip(f'{GDB} not installed')
        self.machine = machine
        self._counts = (first, second)
        self._dir = tempfile.mkdtemp(prefix='kelvarine-entry-')
        self._socket = os.path.join(self._dir, 'gdb.sock')
        self._gdb = None
        self._out = None

    @property
    def emulator_args(self):
        return ['-gdb', f'unix:{self._socket},server=on,wait=off']

    def start(self, load_address):
        """Attaches gdb to the stopped machine and lets it run."""
        script = os.path.join(self._dir, 'watch.py')
        with open(script, 'w') as f:
            f.write(SCRIPT)
        syms = loader_symbols()
        registers = REGISTERS + (HYP_REGISTERS if MACHINES[self.machine].has_hyp
                                 else ())
        params = dict(socket=self._socket, load=load_address,
                      first=self._counts[0], second=self._counts[1],
                      hand_over=[syms[h] for h in HAND_OVER],
                      registers=registers, mark=MARK)
        self._gdb = subprocess.Popen(
            [GDB, '-nx', '-batch', '-x', script], stdout=subprocess.PIPE,
            stderr=subprocess.STDOUT, text=True,
            env=dict(os.environ, ENTRY_WATCH=json.dumps(params)))

    def states(self, timeout=30):
        """([first entry states], [second entry states]), one per hit in
        the order the cores came; fails unless gdb saw them all."""
        try:
            self._out = self._gdb.communicate(timeout=timeout)[0]
        except subprocess.TimeoutExpired:
            self._gdb.kill()
            self._out = self._gdb.communicate()[0]
        states = [json.loads(line[len(MARK):])
                  for line in self._out.splitlines() if line.startswith(MARK)]
        first = [s for s in states if s['stage'] == 'first']
        second = [s for s in states if s['stage'] == 'second']
        assert (len(first), len(second)) == self._counts, (
            f'gdb saw {len(first)} first and {len(second)} second entries, '
            f'expected {self._counts}:\n{self._out}')
        return first, second

    def close(self):
        if self._gdb is not None and self._gdb.poll() is None:
            self._gdb.kill()
            self._gdb.wait()
        shutil.rmtree(self._dir, ignore_errors=True)

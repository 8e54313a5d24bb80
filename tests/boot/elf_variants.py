"""ELF files derived from the test payloads by patching their bytes: a
kernel that only spins at its entry, segments moved elsewhere, and headers
the loader has to refuse. Each variant is written to a new file; the
payloads themselves stay untouched."""

import collections
import pathlib
import struct

from elftools.elf.elffile import ELFFile

E_ENTRY, E_PHOFF, E_PHENTSIZE, E_PHNUM = 24, 28, 42, 44
P_TYPE, P_OFFSET, P_VADDR, P_PADDR, P_FILESZ, P_MEMSZ = 0, 4, 8, 12, 16, 20
PT_LOAD = 1
BRANCH_TO_SELF = 0xEAFFFFFE        # ARM "b ."
UNDEFINED_INSTRUCTION = 0xE7F000F0  # ARM "udf #0"


class Elf_bytes:
    """An ELF file's bytes with its program headers made writable."""

    def __init__(self, path):
        self.data = bytearray(pathlib.Path(path).read_bytes())

    def _word(self, offset):
        return struct.unpack_from('<I', self.data, offset)[0]

    def _put(self, offset, value):
        struct.pack_into('<I', self.data, offset, value & 0xFFFFFFFF)

    @property
    def phdr_offsets(self):
        phoff = self._word(E_PHOFF)
        size, = struct.unpack_from('<H', self.data, E_PHENTSIZE)
        count, = struct.unpack_from('<H', self.data, E_PHNUM)
        return [phoff + i * size for i in range(count)]

    def loads(self):
        """Offsets of the PT_LOAD program headers, in table order."""
        return [p for p in self.phdr_offsets
                if self._word(p + P_TYPE) == PT_LOAD]

    def field(self, phdr, field):
        return self._word(phdr + field)

    def set_field(self, phdr, field, value):
        self._put(phdr + field, value)

    @property
    def entry(self):
        return self._word(E_ENTRY)

    def move_by(self, delta):
        """Shifts every segment's addresses and the entry by `delta`."""
        for p in self.phdr_offsets:
            for f in (P_VADDR, P_PADDR):
                self.set_field(p, f, self.field(p, f) + delta)
        self._put(E_ENTRY, self.entry + delta)

    def put_at_entry(self, instruction):
        """Replaces the instruction at the entry."""
        for p in self.loads():
            paddr = self.field(p, P_PADDR)
            if paddr <= self.entry < paddr + self.field(p, P_FILESZ):
                self._put(self.field(p, P_OFFSET) + self.entry - paddr,
                          instruction)
                return
        raise ValueError('the entry lies in no loaded file data')

    def spin_at_entry(self):
        """Replaces the instruction at the entry with a branch to itself."""
        self.put_at_entry(BRANCH_TO_SELF)

    def trap_at_entry(self):
        """Replaces the instruction at the entry with an undefined one."""
        self.put_at_entry(UNDEFINED_INSTRUCTION)

    def set_phoff(self, value):
        self._put(E_PHOFF, value)

    def set_entry(self, value):
        self._put(E_ENTRY, value)

    def set_phentsize(self, value):
        struct.pack_into('<H', self.data, E_PHENTSIZE, value)

    def of_type(self, p_type):
        """Offsets of the program headers of type `p_type`."""
        return [p for p in self.phdr_offsets
                if self._word(p + P_TYPE) == p_type]

    def move_header(self, p_type, address):
        """Points the (first) header of type `p_type` at `address`."""
        p = self.of_type(p_type)[0]
        self.set_field(p, P_VADDR, address)
        self.set_field(p, P_PADDR, address)

    def word_at(self, address):
        return self._word(self._file_offset(address))

    def put_word_at(self, address, value):
        """Writes a word into the file data that is loaded at `address`."""
        self._put(self._file_offset(address), value)

    def _file_offset(self, address):
        for p in self.loads():
            paddr = self.field(p, P_PADDR)
            if paddr <= address < paddr + self.field(p, P_FILESZ):
                return self.field(p, P_OFFSET) + address - paddr
        raise ValueError(f'{address:#x} lies in no loaded file data')

    def write(self, path):
        path = pathlib.Path(path)
        path.write_bytes(bytes(self.data))
        return path


Segment = collections.namedtuple('Segment', 'paddr data memsz align')


def loaded_segments(path):
    """The loadable segments with memory, as the loader copies them: their
    physical address, file bytes, memory size and alignment."""
    with open(path, 'rb') as f:
        elf = ELFFile(f)
        return [Segment(s['p_paddr'], s.data(), s['p_memsz'], s['p_align'])
                for s in elf.iter_segments()
                if s['p_type'] == 'PT_LOAD' and s['p_memsz']]


def has_dynamic(path):
    with open(path, 'rb') as f:
        return any(s['p_type'] == 'PT_DYNAMIC'
                   for s in ELFFile(f).iter_segments())


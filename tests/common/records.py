"""The records the loader shares with the kernel and the image tool, their
constants and the kernel option table, as the loader's own headers define
them (server/src: kip.h, koptions-def.h, koptions.h, mbi.h, mod_info.h,
region.h).

The host build writes them as JSON (tests/layout, the program
kelvarine-records) to build/host/tests/layout/records.json; the environment
variable KELVARINE_RECORDS names the file of a build elsewhere. Nothing is
read before it is used: a test that needs none of it runs without the file,
and one that does fails with a message that says how to make it.

    KIP.offset('user_ptr')                    # a field's offset in its record
    KIP.get(page, 'sigma0_esp')               # a field out of a record's bytes
    MOD_INFO.unpack(image, at)                # all fields, by name
    MBI.pack(mods_addr=a, mods_count=n)       # a record's bytes, the rest zero
    constant('Region::Root_loaded')            # a constant by its C++ name
    kernel_option_table()                     # the table of koptions.cc

Field names are those of the C++ record; fields of a nested record are
named "outer.inner" (e.g. 'uart.base_baud' in the options page).
"""

import dataclasses
import json
import os
import pathlib

REPO = pathlib.Path(__file__).resolve().parents[2]
PATH = pathlib.Path(os.environ.get(
    'KELVARINE_RECORDS',
    REPO / 'build' / 'host' / 'tests' / 'layout' / 'records.json'))


class RecordsMissing(RuntimeError):
    """The JSON of the host build is not there."""


_loaded = None


def _json():
    global _loaded
    if _loaded is None:
        try:
            with open(PATH) as f:
                _loaded = json.load(f)
        except FileNotFoundError:
            raise RecordsMissing(
                f'{PATH} does not exist: the host build writes it (make host, '
                f'or cmake --build build/host --target '
                f'kelvarine_records_json); KELVARINE_RECORDS names the file '
                f'of a build elsewhere') from None
    return _loaded


@dataclasses.dataclass(frozen=True)
class Field:
    """One field of a record: little-endian, `size` bytes at `offset`;
    kind 'uint', 'chars' (a char array), 'uints' (`count` integers) or
    'record' (a nested record, as bytes)."""
    name: str
    offset: int
    size: int
    kind: str
    count: int = 1

    @property
    def end(self):
        return self.offset + self.size

    def decode(self, raw):
        if self.kind == 'uint':
            return int.from_bytes(raw, 'little')
        if self.kind == 'uints':
            step = self.size // self.count
            return tuple(int.from_bytes(raw[i:i + step], 'little')
                         for i in range(0, self.size, step))
        return bytes(raw)

    def encode(self, value):
        if self.kind == 'uint':
            return value.to_bytes(self.size, 'little')
        if self.kind == 'uints':
            step = self.size // self.count
            if len(value) != self.count:
                raise ValueError(f'{self.name}: {self.count} values, '
                                 f'not {len(value)}')
            return b''.join(v.to_bytes(step, 'little') for v in value)
        value = bytes(value)
        if len(value) > self.size:
            raise ValueError(f'{self.name}: {len(value)} bytes do not fit '
                             f'into {self.size}')
        return value + bytes(self.size - len(value))


class Record:
    """A record by its C++ name; its layout is read on first use."""

    def __init__(self, name):
        self.name = name

    def _layout(self):
        records = _json()['records']
        if self.name not in records:
            raise KeyError(f'no record {self.name} in {PATH}')
        return records[self.name]

    @property
    def size(self):
        return self._layout()['size']

    def field(self, name):
        fields = self._layout()['fields']
        if name not in fields:
            raise KeyError(f'{self.name} has no field {name!r} in {PATH}')
        return Field(name, **fields[name])

    def offset(self, name):
        return self.field(name).offset

    def fields(self):
        """The fields that are no nested records, in address order."""
        fields = (self.field(n) for n in self._layout()['fields'])
        return sorted((f for f in fields if f.kind != 'record'),
                      key=lambda f: f.offset)

    def field_at(self, offset):
        """The field (no nested record) that begins at `offset`."""
        for f in self.fields():
            if f.offset == offset:
                return f
        raise KeyError(f'{self.name} has no field at offset {offset}')

    def get(self, data, name, at=0):
        """Field `name` of the record that begins at `at` in `data`."""
        f = self.field(name)
        raw = data[at + f.offset:at + f.end]
        if len(raw) != f.size:
            raise ValueError(f'{self.name}.{name}: the data ends before it')
        return f.decode(raw)

    def unpack(self, data, at=0):
        """Every field of the record at `at` in `data`, by name."""
        if len(data) < at + self.size:
            raise ValueError(f'{self.name}: the data ends inside it')
        return {f.name: f.decode(data[at + f.offset:at + f.end])
                for f in self.fields()}

    def pack(self, values=None, **fields):
        """The record's bytes with the given fields (a dict, for dotted
        names, and keywords) and every other byte zero."""
        data = bytearray(self.size)
        for name, value in {**(values or {}), **fields}.items():
            self.put(data, name, value)
        return bytes(data)

    def put(self, data, name, value, at=0):
        """Writes field `name` of the record at `at` into the bytearray."""
        f = self.field(name)
        data[at + f.offset:at + f.end] = f.encode(value)


KIP = Record('qz_kernel_info_t')
MEM_DESC = Record('Qz::Kip::Mem_desc')
KOPTS = Record('Qz_kernel_options::Options')
UART = Record('Qz_kernel_options::Uart')
MBI = Record('qzutil_qzmod_info')
MBI_MOD = Record('qzutil_qzmod_mod')
IMAGE_INFO = Record('Image_info')
MOD_HEADER = Record('Mod_header')
MOD_INFO = Record('Mod_info')


def constant(name):
    """A constant of the loader's headers by its C++ name, e.g.
    'Qz_kernel_options::F_wait' or 'Mod_info_flag_mod_mask'."""
    constants = _json()['constants']
    if name not in constants:
        raise KeyError(f'no constant {name} in {PATH}')
    return constants[name]


def kernel_option_table():
    """The words kcmdline_parse looks for: {'boolean': [{option, flag}],
    'unsigned': [{option, flag, offset}], 'kdg_cmd': {option, flag,
    offset}}, offsets into the options page, in the loader's order."""
    return _json()['kernel_option_table']


# A memory descriptor's two words, as Qz::Kip::Mem_desc::set() and its
# accessors (kip.h) lay them out without naming the bits: the start
# (1 KiB granular) with the sub-type in bits 4 to 7 and the type in bits 0
# to 3, then the inclusive end.

def mem_desc(start, end, type, sub=0):
    return ((start & ~0x3FF) | ((sub & 0xF) << 4) | (type & 0xF),
            end | 0x3FF)


def mem_desc_fields(low, high):
    """(start, end, type, sub-type) of a descriptor's two words."""
    return low & ~0x3FF, high, low & 0xF, (low >> 4) & 0xF

"""Reads a flat boot image the way the loader does: Image_info at the
loader's image_info symbol, the module table behind it, every address field
resolved by its record's own addressing mode."""

import struct
from dataclasses import dataclass

from elftools.elf.elffile import ELFFile

LINK_ADDRESS = 0x01000000
HEADER_DIRECT = 16
RECORD_DIRECT = 16
TYPE_MASK = 7

IMAGE_INFO = struct.Struct("<32sII7Q")
MOD_HEADER = struct.Struct("<32sIIQQ")
MOD_INFO = struct.Struct("<32sQQII5Q")
assert IMAGE_INFO.size == 96 and MOD_HEADER.size == 56 and MOD_INFO.size == 96


def loader_symbols(path):
    with open(path, "rb") as f:
        symtab = ELFFile(f).get_section_by_name(".symtab")
        return {s.name: s["st_value"] for s in symtab.iter_symbols() if s.name}


@dataclass
class ImageInfo:
    magic: bytes
    crc32: int
    version: int
    flags: int
    start_of_binary: int
    end_of_binary: int
    module_data_start: int
    bin_addr_end_bin: int
    module_header: int
    attrs: int


@dataclass
class Module:
    raw: tuple          # the record's fields as stored
    addr: int           # address of the record
    flags: int
    start: int          # resolved addresses from here on
    size: int
    size_uncompressed: int
    name: int
    cmdline: int
    md5_compr: int
    md5_uncompr: int
    attrs: int

    @property
    def type(self):
        return self.flags & TYPE_MASK

    @property
    def direct(self):
        return bool(self.flags & RECORD_DIRECT)


class Image:
    def __init__(self, data, image_info_addr, start=LINK_ADDRESS):
        self.data = data
        self.start = start
        self.info = ImageInfo(*IMAGE_INFO.unpack_from(data, image_info_addr - start))
        self.header_addr = start + (self.info.module_header & 0xFFFFFFFF)
        (self.header_magic, self.num_mods, self.header_flags,
         raw_cmdline, raw_mods) = MOD_HEADER.unpack_from(data, self.off(self.header_addr))
        self.header_raw = (raw_cmdline, raw_mods)
        self.cmdline_addr = self._header_field(raw_cmdline)
        self.mods_addr = self._header_field(raw_mods)
        self.modules = [self._module(self.mods_addr + i * MOD_INFO.size)
                        for i in range(self.num_mods)]

    def off(self, addr):
        return addr - self.start

    def word(self, addr):
        return struct.unpack_from("<I", self.data, self.off(addr))[0]

    def string(self, addr):
        o = self.off(addr)
        return self.data[o:self.data.index(b"\0", o)].decode()

    def bytes_at(self, addr, size):
        return self.data[self.off(addr):self.off(addr) + size]

    @property
    def header_direct(self):
        return bool(self.header_flags & HEADER_DIRECT)

    @property
    def end(self):
        return self.start + len(self.data)

    def _header_field(self, v):
        low = v & 0xFFFFFFFF
        return low if self.header_direct else self.header_addr + low

    def _module(self, addr):
        raw = MOD_INFO.unpack_from(self.data, self.off(addr))
        _, flags, start, size, size_unc, name, cmdline, md5c, md5u, attrs = raw

        def resolve(v):
            return v if flags & RECORD_DIRECT else (addr + v) & (2**64 - 1)

        return Module(raw, addr, flags, resolve(start), size, size_unc,
                      resolve(name), resolve(cmdline), resolve(md5c),
                      resolve(md5u), attrs)

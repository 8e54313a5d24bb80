"""Reads a flat boot image the way the loader does: Image_info at the
loader's image_info symbol, the module table behind it, every address field
resolved by its record's own addressing mode. The records' layout and flags
are the loader's (records.py)."""

import struct
from dataclasses import dataclass

from elftools.elf.elffile import ELFFile

from records import IMAGE_INFO, MOD_HEADER, MOD_INFO, constant
from shared import LINK_ADDRESS


def loader_symbols(path):
    with open(path, "rb") as f:
        symtab = ELFFile(f).get_section_by_name(".symtab")
        return {s.name: s["st_value"] for s in symtab.iter_symbols() if s.name}


@dataclass
class ImageInfo:
    """The fields of Image_info, by their names there."""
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
    raw: dict           # the Mod_info fields as stored, by name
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
        return self.flags & constant("Mod_info_flag_mod_mask")

    @property
    def direct(self):
        return bool(self.flags & constant("Mod_info_flag_direct_addressing"))


class Image:
    def __init__(self, data, image_info_addr, start=LINK_ADDRESS):
        self.data = data
        self.start = start
        self.info = ImageInfo(**IMAGE_INFO.unpack(data, image_info_addr - start))
        self.header_addr = start + (self.info.module_header & 0xFFFFFFFF)
        header = MOD_HEADER.unpack(data, self.off(self.header_addr))
        self.header_magic = header["magic"]
        self.num_mods = header["num_mods"]
        self.header_flags = header["flags"]
        self.header_raw = (header["mbi_cmdline"], header["mods"])
        self.cmdline_addr = self._header_field(header["mbi_cmdline"])
        self.mods_addr = self._header_field(header["mods"])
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
        return bool(self.header_flags
                    & constant("Mod_header_flag_direct_addressing"))

    @property
    def end(self):
        return self.start + len(self.data)

    def _header_field(self, v):
        low = v & 0xFFFFFFFF
        return low if self.header_direct else self.header_addr + low

    def _module(self, addr):
        raw = MOD_INFO.unpack(self.data, self.off(addr))
        flags = raw["flags"]

        def resolve(v):
            if flags & constant("Mod_info_flag_direct_addressing"):
                return v
            return (addr + v) & (2**64 - 1)

        return Module(raw, addr, flags, resolve(raw["start"]), raw["size"],
                      raw["size_uncompressed"], resolve(raw["name"]),
                      resolve(raw["cmdline"]), resolve(raw["md5sum_compr"]),
                      resolve(raw["md5sum_uncompr"]), raw["attrs"])

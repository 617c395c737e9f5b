"""Reads what the tests need out of a Windows PE executable: its headers,
the DLLs it imports and its resource tree, plus the VS_VERSIONINFO layout.

Standard library only and deliberately strict: a malformed structure raises
PeFormatError instead of being skipped, so a broken build cannot pass by
accident.
"""
import struct
from dataclasses import dataclass, field

RT_ICON = 3
RT_GROUP_ICON = 14
RT_VERSION = 16
RT_MANIFEST = 24

IMAGE_FILE_MACHINE_AMD64 = 0x8664
PE32_PLUS_MAGIC = 0x20B
DIRECTORY_IMPORT = 1
DIRECTORY_RESOURCE = 2
DIRECTORY_DELAY_IMPORT = 13


class PeFormatError(Exception):
    pass


@dataclass
class Section:
    name: str
    virtual_address: int
    virtual_size: int
    raw_offset: int
    raw_size: int


@dataclass
class PeImage:
    data: bytes
    machine: int
    magic: int
    subsystem: int
    sections: list
    directories: list  # (rva, size) per data directory

    def offset_of(self, rva):
        for s in self.sections:
            if s.virtual_address <= rva < s.virtual_address + max(s.virtual_size, s.raw_size):
                offset = s.raw_offset + rva - s.virtual_address
                if offset >= s.raw_offset + s.raw_size:
                    raise PeFormatError(f"RVA {rva:#x} lies past the raw data of {s.name}")
                return offset
        raise PeFormatError(f"RVA {rva:#x} lies in no section")

    def read(self, rva, size):
        start = self.offset_of(rva)
        if start + size > len(self.data):
            raise PeFormatError(f"{size} bytes at RVA {rva:#x} run past the end of the file")
        return self.data[start:start + size]

    def c_string(self, rva):
        start = self.offset_of(rva)
        end = self.data.find(b"\0", start)
        if end < 0:
            raise PeFormatError(f"unterminated name at RVA {rva:#x}")
        return self.data[start:end].decode("ascii")


def unpack(fmt, data, offset):
    size = struct.calcsize(fmt)
    if offset < 0 or offset + size > len(data):
        raise PeFormatError(f"structure {fmt} at {offset:#x} runs past the end of its data")
    return struct.unpack_from(fmt, data, offset)


def load(path):
    data = open(path, "rb").read()
    if data[:2] != b"MZ":
        raise PeFormatError("no MZ header")
    (pe_offset,) = unpack("<I", data, 0x3C)
    if data[pe_offset:pe_offset + 4] != b"PE\0\0":
        raise PeFormatError("no PE signature")
    machine, section_count, _, _, _, optional_size, _ = unpack("<HHIIIHH", data, pe_offset + 4)
    optional = pe_offset + 24
    (magic,) = unpack("<H", data, optional)
    if magic != PE32_PLUS_MAGIC:
        raise PeFormatError(f"optional header magic {magic:#x}, not PE32+")
    (subsystem,) = unpack("<H", data, optional + 68)
    (directory_count,) = unpack("<I", data, optional + 108)
    directories = [unpack("<II", data, optional + 112 + 8 * i) for i in range(directory_count)]
    sections = []
    table = optional + optional_size
    for i in range(section_count):
        raw_name, vsize, vaddr, rsize, roffset = unpack("<8sIIII", data, table + 40 * i)
        sections.append(Section(raw_name.rstrip(b"\0").decode("ascii", "replace"),
                                vaddr, vsize, roffset, rsize))
    return PeImage(data, machine, magic, subsystem, sections, directories)


def imported_dlls(image):
    """Names of the DLLs in the import table and the delay-load table."""
    names = []
    rva, size = image.directories[DIRECTORY_IMPORT]
    if rva:
        for offset in range(0, 1 << 20, 20):
            descriptor = unpack("<IIIII", image.read(rva + offset, 20), 0)
            if descriptor == (0, 0, 0, 0, 0):
                break
            names.append(image.c_string(descriptor[3]))
    if len(image.directories) > DIRECTORY_DELAY_IMPORT:
        rva, size = image.directories[DIRECTORY_DELAY_IMPORT]
        if rva:
            for offset in range(0, 1 << 20, 32):
                descriptor = unpack("<8I", image.read(rva + offset, 32), 0)
                if not any(descriptor):
                    break
                names.append(image.c_string(descriptor[1]))
    return names


@dataclass(frozen=True)
class Resource:
    type: object  # int id or str name
    name: object
    language: int
    data: bytes
    code_page: int


def resources(image):
    """Every leaf of the resource tree, as Resource values in tree order."""
    root_rva, root_size = image.directories[DIRECTORY_RESOURCE]
    if not root_rva:
        return []
    section = image.read(root_rva, root_size)

    def entry_id(raw):
        if raw & 0x80000000:
            offset = raw & 0x7FFFFFFF
            (length,) = unpack("<H", section, offset)
            return section[offset + 2:offset + 2 + 2 * length].decode("utf-16-le")
        return raw

    def entries(offset):
        _, _, _, _, named, numbered = unpack("<IIHHHH", section, offset)
        for i in range(named + numbered):
            raw_id, target = unpack("<II", section, offset + 16 + 8 * i)
            yield entry_id(raw_id), target

    found = []
    for type_id, type_target in entries(0):
        if not type_target & 0x80000000:
            raise PeFormatError("resource type entry is not a directory")
        for name_id, name_target in entries(type_target & 0x7FFFFFFF):
            if not name_target & 0x80000000:
                raise PeFormatError("resource name entry is not a directory")
            for language, leaf in entries(name_target & 0x7FFFFFFF):
                if leaf & 0x80000000:
                    raise PeFormatError("resource language entry is not a leaf")
                data_rva, size, code_page, _ = unpack("<IIII", section, leaf)
                found.append(Resource(type_id, name_id, language, image.read(data_rva, size),
                                      code_page))
    return found


# --- VS_VERSIONINFO --------------------------------------------------------

@dataclass
class VersionBlock:
    key: str
    type: int  # 1 for text values, 0 for binary
    value: bytes
    children: list = field(default_factory=list)

    def text(self):
        """The value of a text entry, without its terminating zero."""
        value = self.value.decode("utf-16-le")
        if not value.endswith("\0"):
            raise PeFormatError(f"{self.key!r} value is not zero-terminated")
        return value[:-1]


def align4(offset):
    return (offset + 3) & ~3


def parse_version_block(data, offset=0):
    """One block of the version resource and, recursively, its children.
    Returns (block, offset just past it)."""
    length, value_length, kind = unpack("<HHH", data, offset)
    end = offset + length
    if length < 6 or end > len(data):
        raise PeFormatError(f"version block at {offset:#x} has a bad length {length}")
    key_start = offset + 6
    key_end = key_start
    while data[key_end:key_end + 2] != b"\0\0":
        key_end += 2
        if key_end >= end:
            raise PeFormatError(f"version block key at {offset:#x} is not terminated")
    key = data[key_start:key_end].decode("utf-16-le")
    value_start = align4(key_end + 2)
    value_size = value_length * 2 if kind == 1 else value_length
    if value_start + value_size > end:
        raise PeFormatError(f"value of {key!r} runs past its block")
    value = data[value_start:value_start + value_size]
    block = VersionBlock(key, kind, value)
    cursor = align4(value_start + value_size)
    while cursor < end:
        child, cursor = parse_version_block(data, cursor)
        block.children.append(child)
        cursor = align4(cursor)
    return block, end


FIXED_FILE_INFO_FIELDS = (
    "signature", "struc_version", "file_version_ms", "file_version_ls", "product_version_ms",
    "product_version_ls", "file_flags_mask", "file_flags", "file_os", "file_type",
    "file_subtype", "file_date_ms", "file_date_ls")


def fixed_file_info(block):
    if len(block.value) != 52:
        raise PeFormatError(f"VS_FIXEDFILEINFO is {len(block.value)} bytes, not 52")
    return dict(zip(FIXED_FILE_INFO_FIELDS, struct.unpack("<13I", block.value)))

"""Independent writer and reader of the engine's plain meta-stream formats,
written from the format description alone, as a test oracle.

A stream: a 4-byte magic ("NIBM" format 1, "ERTM" format 3, read
little-endian), a 32-bit count of class-version entries, the entries
(format 3: 8-byte type hash, 4-byte version CRC; format 1: the type name as
a string, then the CRC), then the body. Body encodings, all little-endian:
integers and floats as their bytes; bool as the character "1" or "0" (a
reader meeting another byte reads three more, the older 4-byte form);
String as a 32-bit length and the bytes; Symbol as its 64-bit hash and a
debug string (always written empty; absent in files without debug strings);
a block as a 32-bit size that counts itself, then its contents (absent in
files without block sizes).

Type hashes are the Symbol (CRC-64/ECMA-182 of the text folded to lower
case) of the normalised type name: "class ", "struct ", "std::" and spaces
removed. A class's version CRC is the zlib CRC-32 over a 4-byte word
(0xFFFFFFFF when its values are written in blocks, 0 when not), then for
each serialised member its name's bytes and its type's version CRC as 4
little-endian bytes.

Reused by the tests of later stream users (property sets, registration):
import it and build the layouts there.
"""
import struct
import zlib

from crc64 import symbol

MAGIC_FORMAT1 = b"NIBM"
MAGIC_FORMAT3 = b"ERTM"

# Version CRCs of the leaves: the scalars are written without blocks and have
# no members; String is blocked and has none.
UNBLOCKED_EMPTY_CRC = zlib.crc32(b"\0" * 4)
BLOCKED_EMPTY_CRC = zlib.crc32(b"\xff" * 4)
SCALAR_CRC = UNBLOCKED_EMPTY_CRC
STRING_CRC = BLOCKED_EMPTY_CRC


def normalise(raw_name):
    for piece in ("class ", "struct ", "std::", " "):
        raw_name = raw_name.replace(piece, "")
    return raw_name


def type_hash(raw_name):
    return symbol(normalise(raw_name))


def version_crc(blocked, members):
    """members: (name, member type's version CRC) pairs in member order."""
    crc = zlib.crc32(b"\xff" * 4 if blocked else b"\0" * 4)
    for name, member_crc in members:
        crc = zlib.crc32(name.encode("latin-1"), crc)
        crc = zlib.crc32(struct.pack("<I", member_crc), crc)
    return crc


# Symbol: written without a block, one member "mCrc64" of type unsigned 64-bit.
SYMBOL_NAME = "class Symbol"
SYMBOL_CRC = version_crc(False, [("mCrc64", SCALAR_CRC)])
# The base of every reflected container has no members and is blocked.
CONTAINER_BASE_CRC = BLOCKED_EMPTY_CRC


def _as_bytes(text):
    return text.encode("latin-1") if isinstance(text, str) else bytes(text)


class Writer:
    """Builds a body and its version table; stream() gives the whole file."""

    def __init__(self, debug_strings=True, block_sizes=True):
        self.body = bytearray()
        self.versions = []  # (type hash or name, crc), first-recorded order
        self.open_blocks = []
        self.debug_strings = debug_strings
        self.block_sizes = block_sizes

    def add_version(self, raw_name, crc):
        key = type_hash(raw_name)
        if all(k != key for k, _, _ in self.versions):
            self.versions.append((key, normalise(raw_name), crc))

    def raw(self, data):
        self.body += data

    def scalar(self, fmt, value):
        self.body += struct.pack("<" + fmt, value)

    def bool(self, value):
        self.body += b"1" if value else b"0"

    def string(self, text):
        data = _as_bytes(text)
        self.body += struct.pack("<I", len(data)) + data

    def symbol(self, name_or_hash):
        self.add_version(SYMBOL_NAME, SYMBOL_CRC)
        value = name_or_hash if isinstance(name_or_hash, int) else symbol(name_or_hash)
        self.body += struct.pack("<Q", value)
        if self.debug_strings:
            self.body += struct.pack("<I", 0)

    def begin_block(self):
        if self.block_sizes:
            self.open_blocks.append(len(self.body))
            self.body += b"\0\0\0\0"

    def end_block(self):
        if self.block_sizes:
            start = self.open_blocks.pop()
            struct.pack_into("<I", self.body, start, len(self.body) - start)

    def stream(self, magic=MAGIC_FORMAT3):
        assert not self.open_blocks
        out = bytearray(magic)
        out += struct.pack("<I", len(self.versions))
        for key, name, crc in self.versions:
            if magic == MAGIC_FORMAT3:
                out += struct.pack("<Q", key)
            else:
                out += struct.pack("<I", len(name)) + name.encode("latin-1")
            out += struct.pack("<I", crc)
        return bytes(out + self.body)


class FormatError(Exception):
    pass


class Reader:
    """Reads a plain stream; every read checks the bytes left."""

    def __init__(self, data, debug_strings=True, block_sizes=True):
        self.data = bytes(data)
        self.pos = 0
        self.debug_strings = debug_strings
        self.block_sizes = block_sizes
        self.block_ends = []
        magic = self.take(4)
        if magic == MAGIC_FORMAT3:
            self.format = 3
        elif magic == MAGIC_FORMAT1:
            self.format = 1
        else:
            raise FormatError("not a plain meta stream: %r" % magic)
        count = self.u32()
        if count > 1000:
            raise FormatError("%d version entries" % count)
        self.versions = []
        for _ in range(count):
            if self.format == 3:
                key = self.u64()
            else:
                key = type_hash(self.string().decode("latin-1"))
            self.versions.append((key, self.u32()))

    def take(self, n):
        if n < 0 or self.pos + n > len(self.data):
            raise FormatError("%d bytes wanted at %d of %d" % (n, self.pos, len(self.data)))
        out = self.data[self.pos:self.pos + n]
        self.pos += n
        return out

    def scalar(self, fmt):
        return struct.unpack("<" + fmt, self.take(struct.calcsize("<" + fmt)))[0]

    def u32(self):
        return self.scalar("I")

    def u64(self):
        return self.scalar("Q")

    def bool(self):
        first = self.take(1)[0]
        if first in (0x30, 0x31):
            return first == 0x31
        return first != 0 or any(self.take(3))

    def string(self):
        data = self.take(self.u32())
        zero = data.find(b"\0")
        return data if zero < 0 else data[:zero]

    def symbol(self):
        value = self.u64()
        if self.debug_strings:
            self.string()
        return value

    def begin_block(self):
        if self.block_sizes:
            start = self.pos
            size = self.u32()
            if size < 4 or start + size > len(self.data):
                raise FormatError("block of %d bytes at %d" % (size, start))
            self.block_ends.append(start + size)

    def end_block(self):
        if self.block_sizes:
            end = self.block_ends.pop()
            if self.pos != end:
                raise FormatError("block read to %d, ends at %d" % (self.pos, end))

    def at_end(self):
        return self.pos == len(self.data)


def write_fuzz_seeds(folder, prefix, selector, name, data, count_at, count_name):
    """A fixture's seeds for the engine-type fuzz target, each behind the
    selector byte of its type: the file whole, cut to two thirds, and with
    the 32-bit count at count_at inflated ("<prefix>-<name>",
    "...-cut", "...-<count_name>-inflated")."""
    import os
    inflated = bytearray(data)
    struct.pack_into("<I", inflated, count_at, 0x7FFFFFF0)
    variants = {name: data, name + "-cut": data[:len(data) * 2 // 3],
                name + "-" + count_name + "-inflated": bytes(inflated)}
    for file_name, content in variants.items():
        with open(os.path.join(folder, prefix + "-" + file_name), "wb") as f:
            f.write(bytes([selector]) + content)

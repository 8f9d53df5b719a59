#!/usr/bin/env python3
"""Converts the reference compiler's output (luac5.1) to the engine's
compiled-chunk format, as test tooling for the chunk loader.

  luac_convert.py IN OUT     converts one chunk
  luac_convert.py numbering  prints the reference numbering it derived

The reference chunk is read with the sizes its header states (8-byte sizes and
doubles on 64-bit hosts). The engine's chunk has 4-byte sizes, numbers
rounded to single precision and the engine's opcode numbers; everything else
(byte order, code fields, debug information) is kept.

The reference numbering is found black-box: a probe script that uses every
operation is compiled by luac5.1 and listed by `luac5.1 -l`; pairing the
instruction words of the chunk with the mnemonics of the listing gives the
number of each operation. The engine's numbering comes from its opcode table
(Engine/GameEngine/scriptvm/vm_opcodes.h).
"""
import math
import os
import re
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import chunk_format  # noqa: E402

LUAC = "luac5.1"
OPCODE_TABLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "GameEngine", "scriptvm",
                            "vm_opcodes.h")

# Uses each of the 38 operations at least once.
PROBE = """local a, b = ...
local c = nil
local d = a
local e = 1
local t = {a, b, 1}
g = t.x
t.y = g
t:m()
local f = function() e = e + a - b * c / d % 2 ^ a; return e end
local n = -a
local o = not a
local l = #t
local s = a .. b
local k = a == b
local lt = a < b
local le = a <= b
if a then e = 2 end
local x = a and b
for i = 1, 2 do local q = i; t[i] = function() return q end end
for k2, v in pairs(t) do end
return f(a)
"""


class StandardReader(chunk_format.Reader):
    """Reads a chunk in the reference format, sizes as its header says
    (take and byte as the engine-format reader has them)."""

    def __init__(self, data):
        super().__init__(data)
        header = self.take(12)
        if header[:6] != b"\x1bLuaQ\x00":
            raise ValueError("not a reference chunk")
        self.header = header
        self.little = header[6] == 1
        self.int_size, self.size_size, self.instr_size, self.number_size = header[7:11]
        self.integral = header[11]

    def unsigned(self, size):
        return int.from_bytes(self.take(size), "little" if self.little else "big")

    def signed(self, size):
        return int.from_bytes(self.take(size), "little" if self.little else "big", signed=True)

    def integer(self):
        return self.signed(self.int_size)

    def string(self):
        size = self.unsigned(self.size_size)
        if size == 0:
            return None
        return self.take(size)[:-1]

    def number(self):
        raw = self.take(self.number_size)
        if self.integral:
            return float(int.from_bytes(raw, "little" if self.little else "big", signed=True))
        order = "<" if self.little else ">"
        return struct.unpack(order + ("d" if self.number_size == 8 else "f"), raw)[0]

    def instruction(self):
        return self.unsigned(self.instr_size)

    def function(self):
        return chunk_format.read_function(self)


def read_standard(data):
    r = StandardReader(data)
    main = r.function()
    if r.pos != len(data):
        raise ValueError("%d bytes left over" % (len(data) - r.pos))
    return r, main


def functions_in_order(f):
    yield f
    for g in f["functions"]:
        yield from functions_in_order(g)


def derive_reference_numbering():
    """{reference opcode number: mnemonic}, from a probe compiled and listed by luac5.1."""
    with tempfile.TemporaryDirectory(prefix="luac-probe-") as scratch:
        source = os.path.join(scratch, "probe.lua")
        chunk = os.path.join(scratch, "probe.out")
        with open(source, "w") as f:
            f.write(PROBE)
        subprocess.run([LUAC, "-o", chunk, source], check=True)
        listing = subprocess.run([LUAC, "-l", "-p", source], check=True, stdout=subprocess.PIPE).stdout.decode()
        with open(chunk, "rb") as f:
            _, main = read_standard(f.read())
    mnemonics = []
    for line in listing.split("\n"):
        m = re.match(r"^\t\d+\t\[-?\d+\]\t([A-Z]+)\s", line)
        if m:
            mnemonics.append(m.group(1).lower())
    words = [w for f in functions_in_order(main) for w in f["code"]]
    if len(words) != len(mnemonics):
        raise ValueError("listing has %d instructions, chunk %d" % (len(mnemonics), len(words)))
    numbering = {}
    for word, name in zip(words, mnemonics):
        op = word & 0x3F
        if numbering.setdefault(op, name) != name:
            raise ValueError("opcode %d is both %s and %s" % (op, numbering[op], name))
    if len(numbering) != 38:
        raise ValueError("the probe shows %d operations, not 38" % len(numbering))
    return numbering


def engine_numbering():
    """{mnemonic: engine opcode number}, from the engine's opcode table."""
    with open(OPCODE_TABLE) as f:
        text = f.read()
    table = {name: int(slot) for slot, name in re.findall(r'OP\((\d+), \w+, "(\w+)"', text)}
    if len(table) != 38:
        raise ValueError("the engine's table lists %d operations" % len(table))
    return table


def to_single(x):
    """The nearest single-precision value's bits (overflow gives infinity)."""
    try:
        return struct.unpack("<I", struct.pack("<f", x))[0]
    except OverflowError:
        return struct.unpack("<I", struct.pack("<f", math.copysign(math.inf, x)))[0]


def convert_function(f, opmap):
    g = dict(f)
    g["code"] = [(w & ~0x3F) | opmap[w & 0x3F] for w in f["code"]]
    g["constants"] = [("num", to_single(v)) if kind == "num" else (kind, v) for kind, v in f["constants"]]
    g["functions"] = [convert_function(h, opmap) for h in f["functions"]]
    return g


def opcode_map():
    engine = engine_numbering()
    return {number: engine[name] for number, name in derive_reference_numbering().items()}


def convert(data, opmap):
    r, main = read_standard(data)
    if r.instr_size != 4 or r.int_size != 4:
        raise ValueError("instructions and integers must be 4 bytes")
    w = chunk_format.Writer(big=not r.little)
    header = bytearray(chunk_format.HEADER)
    header[6] = r.header[6]
    w.parts.append(bytes(header))
    chunk_format.write_function(w, convert_function(main, opmap))
    return b"".join(w.parts)


def main():
    if sys.argv[1:] == ["numbering"]:
        for number, name in sorted(derive_reference_numbering().items()):
            print(number, name)
        return 0
    source, target = sys.argv[1], sys.argv[2]
    with open(source, "rb") as f:
        data = f.read()
    converted = convert(data, opcode_map())
    with open(target, "wb") as f:
        f.write(converted)
    return 0


if __name__ == "__main__":
    sys.exit(main())

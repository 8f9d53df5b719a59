#!/usr/bin/env python3
"""Independent reader and writer of the interpreter's compiled-chunk format.

Reads a chunk from stdin (either byte order: header byte 6 == 1 means
little-endian, anything else big-endian) and must consume every byte.

  chunk_format.py describe       prints the prototype tree as text, one field
                                 per line (the test builds the same text from
                                 the prototypes it dumped)
  chunk_format.py reverse BYTE   writes the chunk with every 4-byte field in
                                 the other byte order and header byte 6 = BYTE
Exit status 1 with a message on stderr when the chunk does not parse.
"""
import struct
import sys

HEADER = bytes([0x1B, 0x4C, 0x75, 0x61, 0x51, 0x00, 0x01, 0x04, 0x04, 0x04, 0x04, 0x00])


class Reader:
    def __init__(self, data):
        self.data = data
        self.pos = 0
        self.big = data[6] != 1 if len(data) > 6 else False

    def take(self, n):
        if self.pos + n > len(self.data):
            raise ValueError("truncated at %d" % self.pos)
        b = self.data[self.pos:self.pos + n]
        self.pos += n
        return b

    def byte(self):
        return self.take(1)[0]

    def u32(self):
        return struct.unpack(">I" if self.big else "<I", self.take(4))[0]

    def i32(self):
        return struct.unpack(">i" if self.big else "<i", self.take(4))[0]

    integer = i32
    instruction = u32
    number = u32  # the float's bits

    def string(self):
        size = self.u32()
        if size == 0:
            return None
        raw = self.take(size)
        if raw[-1] != 0:
            raise ValueError("string without terminating zero at %d" % self.pos)
        return raw[:-1]


def read_function(r):
    """One function record through r's readers: string(), integer(), byte(),
    instruction() and number() (the reference-format reader of
    luac_convert.py has the same ones for its field sizes)."""
    f = {"source": r.string(), "first": r.integer(), "last": r.integer(),
         "nups": r.byte(), "params": r.byte(), "vararg": r.byte(), "maxstack": r.byte()}
    f["code"] = [r.instruction() for _ in range(r.integer())]
    constants = []
    for _ in range(r.integer()):
        t = r.byte()
        if t == 0:
            constants.append(("nil", None))
        elif t == 1:
            constants.append(("bool", r.byte()))
        elif t == 3:
            constants.append(("num", r.number()))
        elif t == 4:
            constants.append(("str", r.string()))
        else:
            raise ValueError("constant type %d" % t)
    f["constants"] = constants
    f["functions"] = [read_function(r) for _ in range(r.integer())]
    f["lines"] = [r.integer() for _ in range(r.integer())]
    f["locals"] = [(r.string(), r.integer(), r.integer()) for _ in range(r.integer())]
    f["upvalues"] = [r.string() for _ in range(r.integer())]
    return f


def read_chunk(data):
    r = Reader(data)
    header = bytearray(r.take(12))
    header[6] = 1
    if bytes(header) != HEADER:
        raise ValueError("header")
    main = read_function(r)
    if r.pos != len(data):
        raise ValueError("%d bytes left over" % (len(data) - r.pos))
    return main


def text_of(s):
    return "-" if s is None else s.hex()


def describe(f, out, indent=""):
    out.append("%sfunction source=%s lines=%d,%d nups=%d params=%d vararg=%d maxstack=%d" % (
        indent, text_of(f["source"]), f["first"], f["last"], f["nups"], f["params"], f["vararg"], f["maxstack"]))
    out.append("%scode %s" % (indent, " ".join("%08x" % w for w in f["code"])))
    for kind, value in f["constants"]:
        if kind == "nil":
            out.append("%sk nil" % indent)
        elif kind == "bool":
            out.append("%sk bool %d" % (indent, value))
        elif kind == "num":
            out.append("%sk num %08x" % (indent, value))
        else:
            out.append("%sk str %s" % (indent, text_of(value)))
    for g in f["functions"]:
        describe(g, out, indent + "  ")
    out.append("%slines %s" % (indent, " ".join(str(n) for n in f["lines"])))
    for name, start, end in f["locals"]:
        out.append("%slocal %s %d %d" % (indent, text_of(name), start, end))
    for name in f["upvalues"]:
        out.append("%supvalue %s" % (indent, text_of(name)))


class Writer:
    def __init__(self, big):
        self.big = big
        self.parts = []

    def byte(self, b):
        self.parts.append(bytes([b]))

    def u32(self, v):
        self.parts.append(struct.pack(">I" if self.big else "<I", v))

    def i32(self, v):
        self.parts.append(struct.pack(">i" if self.big else "<i", v))

    def string(self, s):
        if s is None:
            self.u32(0)
        else:
            self.u32(len(s) + 1)
            self.parts.append(s + b"\0")


def write_function(w, f):
    w.string(f["source"])
    w.i32(f["first"])
    w.i32(f["last"])
    for key in ("nups", "params", "vararg", "maxstack"):
        w.byte(f[key])
    w.i32(len(f["code"]))
    for word in f["code"]:
        w.u32(word)
    w.i32(len(f["constants"]))
    for kind, value in f["constants"]:
        if kind == "nil":
            w.byte(0)
        elif kind == "bool":
            w.byte(1)
            w.byte(value)
        elif kind == "num":
            w.byte(3)
            w.u32(value)
        else:
            w.byte(4)
            w.string(value)
    w.i32(len(f["functions"]))
    for g in f["functions"]:
        write_function(w, g)
    w.i32(len(f["lines"]))
    for n in f["lines"]:
        w.i32(n)
    w.i32(len(f["locals"]))
    for name, start, end in f["locals"]:
        w.string(name)
        w.i32(start)
        w.i32(end)
    w.i32(len(f["upvalues"]))
    for name in f["upvalues"]:
        w.string(name)


def main():
    data = sys.stdin.buffer.read()
    try:
        f = read_chunk(data)
    except ValueError as e:
        sys.stderr.write("chunk does not parse: %s\n" % e)
        return 1
    if sys.argv[1] == "describe":
        out = []
        describe(f, out)
        sys.stdout.write("\n".join(out) + "\n")
    elif sys.argv[1] == "reverse":
        order = int(sys.argv[2])
        big = data[6] == 1
        w = Writer(big)
        header = bytearray(HEADER)
        header[6] = order
        w.parts.append(bytes(header))
        write_function(w, f)
        sys.stdout.buffer.write(b"".join(w.parts))
    return 0


if __name__ == "__main__":
    sys.exit(main())

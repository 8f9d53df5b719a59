#!/usr/bin/env python3
"""Meta-stream fixtures of the reflection tests, built with the independent
writer and reader in metastream.py.

  metastream_fixtures.py write-all    one line per fixture and option set:
                                      "NAME OPTIONS HEX" (OPTIONS joined by ","
                                      or "-" for none)
  metastream_fixtures.py check-all    reads lines "NAME HEX" on stdin and prints
                                      "NAME ok" for each stream that holds its
                                      fixture's values, else the difference
  metastream_fixtures.py crc NAME...  the version CRC of each class, hex
Options: no-debug-strings, no-block-sizes, format1.

The layouts mirror the test classes in Engine/Tests/meta/MetaStreamTests.cpp:
each class is a list of (member name, type, member written without a block).
"""
import sys

import metastream as ms
from crc64 import symbol


class Scalar:
    blocked = False
    crc = ms.SCALAR_CRC

    def __init__(self, fmt):
        self.fmt = fmt

    def write(self, w, v):
        w.scalar(self.fmt, v)

    def read(self, r):
        return r.scalar(self.fmt)


class Bool(Scalar):
    def __init__(self):
        pass

    def write(self, w, v):
        w.bool(v)

    def read(self, r):
        return r.bool()


class Text:
    blocked = True
    crc = ms.STRING_CRC

    def write(self, w, v):
        w.string(v)

    def read(self, r):
        return r.string().decode("latin-1")


class Sym:
    blocked = False
    crc = ms.SYMBOL_CRC

    def write(self, w, v):
        w.symbol(v)

    def read(self, r):
        return r.symbol()


class DebugText:
    """Written empty whatever it holds; read and dropped."""
    blocked = True
    crc = ms.BLOCKED_EMPTY_CRC

    def write(self, w, v):
        if w.debug_strings:
            w.string(b"")

    def read(self, r):
        if r.debug_strings:
            r.string()
        return None


class Class:
    blocked = True

    def __init__(self, raw_name, members):
        self.raw_name = raw_name
        self.members = members  # (name, type, written without a block)
        self.crc = ms.version_crc(True, [(n, t.crc) for n, t, _ in members])

    def write(self, w, values):
        w.add_version(self.raw_name, self.crc)
        for (name, t, loose), v in zip(self.members, values):
            blocked = t.blocked and not loose
            if blocked:
                w.begin_block()
            t.write(w, v)
            if blocked:
                w.end_block()

    def read(self, r):
        out = []
        for name, t, loose in self.members:
            blocked = t.blocked and not loose
            if blocked:
                r.begin_block()
            out.append(t.read(r))
            if blocked:
                r.end_block()
        return out


class Sequence:
    """DCArray, DArray and Set: a 32-bit count, then the elements."""
    blocked = True

    def __init__(self, element, members, ordered=False):
        self.element = element
        self.crc = ms.version_crc(True, members)
        self.ordered = ordered

    def write(self, w, values):
        values = sorted(values) if self.ordered else values
        w.scalar("i", len(values))
        for v in values:
            self.element.write(w, v)

    def read(self, r):
        count = r.scalar("i")
        if count > len(r.data):
            raise ms.FormatError("count %d" % count)
        return [self.element.read(r) for _ in range(max(count, 0))]


def DCArray(element):
    return Sequence(element, [("Baseclass_ContainerInterface", ms.CONTAINER_BASE_CRC),
                              ("mSize", ms.SCALAR_CRC), ("mCapacity", ms.SCALAR_CRC)])


def DArray(element):
    return Sequence(element, [("mSize", ms.SCALAR_CRC), ("mCapacity", ms.SCALAR_CRC)])


def Set(element):
    return Sequence(element, [("Baseclass_ContainerInterface", ms.CONTAINER_BASE_CRC)], ordered=True)


class Map:
    blocked = True
    crc = ms.version_crc(True, [("Baseclass_ContainerInterface", ms.CONTAINER_BASE_CRC)])

    def __init__(self, key, value):
        self.key, self.value = key, value

    def write(self, w, items):
        w.scalar("i", len(items))
        for k, v in sorted(items):
            self.key.write(w, k)
            self.value.write(w, v)

    def read(self, r):
        count = r.scalar("i")
        return [(self.key.read(r), self.value.read(r)) for _ in range(max(count, 0))]


class Fixed:
    """SArray<T,N>: N elements, no count; no members of its own."""
    blocked = True
    crc = ms.BLOCKED_EMPTY_CRC

    def __init__(self, element, count):
        self.element, self.count = element, count

    def write(self, w, values):
        assert len(values) == self.count
        for v in values:
            self.element.write(w, v)

    def read(self, r):
        return [self.element.read(r) for _ in range(self.count)]


INT = Scalar("i")
FLOAT = Scalar("f")

SCALARS = Class("struct FxScalars", [
    ("mBool", Bool(), False), ("mChar", Scalar("b"), False), ("mUChar", Scalar("B"), False),
    ("mShort", Scalar("h"), False), ("mUShort", Scalar("H"), False), ("mInt", INT, False),
    ("mUInt", Scalar("I"), False), ("mLong", Scalar("i"), False), ("mULong", Scalar("I"), False),
    ("mFloat", FLOAT, False), ("mDouble", Scalar("d"), False), ("mU64", Scalar("Q"), False)])
SCALAR_VALUES = [True, -5, 200, -300, 60000, -70000, 4000000000, -2, 3000000000, 1.5, -2.25, 2**64 - 1]

TEXT = Class("struct FxText", [
    ("mEmpty", Text(), False), ("mText", Text(), False), ("mName", Sym(), False), ("mDebug", DebugText(), False)])
TEXT_VALUES = ["", "a text longer than the inline buffer", symbol("Agent Name"), None]

INNER = Class("struct FxInner", [("mA", INT, False), ("mB", Text(), False)])
OUTER = Class("struct FxOuter", [
    ("mInner", INNER, False), ("mCount", INT, False), ("mLoose", INNER, True), ("mFlag", Bool(), False)])
OUTER_VALUES = [[7, "inner"], 3, [8, "loose"], False]

CONTAINERS = Class("struct FxContainers", [
    ("mInts", DCArray(INT), False), ("mTexts", DCArray(Text()), False), ("mPairs", Map(Sym(), Sym()), False),
    ("mNames", Set(Text()), False), ("mFlags", DCArray(Bool()), False), ("mWords", DArray(Scalar("I")), False),
    ("mTriple", Fixed(Scalar("I"), 3), False), ("mItems", DCArray(INNER), False), ("mEmpty", DCArray(FLOAT), False)])
CONTAINER_VALUES = [
    [1, -2, 3], ["a", "", "a text longer than fifteen"],
    [(symbol("one"), symbol("uno")), (symbol("two"), symbol("dos"))], ["b", "a", "c"], [True, False], [5, 6],
    [1, 2, 3], [[1, "x"], [2, "y"]], []]

FIXTURES = {
    "scalars": (SCALARS, SCALAR_VALUES),
    "text": (TEXT, TEXT_VALUES),
    "nested": (OUTER, OUTER_VALUES),
    "containers": (CONTAINERS, CONTAINER_VALUES),
}
CLASSES = {"FxScalars": SCALARS, "FxText": TEXT, "FxInner": INNER, "FxOuter": OUTER, "FxContainers": CONTAINERS}


def canonical(layout, values):
    """The values as the reader gives them back (sets and maps in order)."""
    if isinstance(layout, Class):
        return [canonical(t, v) for (_, t, _), v in zip(layout.members, values)]
    if isinstance(layout, Sequence):
        items = sorted(values) if layout.ordered else values
        return [canonical(layout.element, v) for v in items]
    if isinstance(layout, Map):
        return [(canonical(layout.key, k), canonical(layout.value, v)) for k, v in sorted(values)]
    if isinstance(layout, Fixed):
        return [canonical(layout.element, v) for v in values]
    if isinstance(layout, DebugText):
        return None
    return values


OPTION_SETS = [[], ["no-debug-strings"], ["no-block-sizes"], ["no-debug-strings", "no-block-sizes"], ["format1"]]


def write(name, options):
    layout, values = FIXTURES[name]
    w = ms.Writer(debug_strings="no-debug-strings" not in options, block_sizes="no-block-sizes" not in options)
    layout.write(w, values)
    return w.stream(ms.MAGIC_FORMAT1 if "format1" in options else ms.MAGIC_FORMAT3)


def check(name, data):
    """None when the (engine-written, so complete) stream holds the fixture."""
    layout, values = FIXTURES[name]
    expected = ms.Writer()
    layout.write(expected, values)
    try:
        r = ms.Reader(data)
        want = [(key, crc) for key, _, crc in expected.versions]
        if r.versions != want:
            return "versions %r, expected %r" % (r.versions, want)
        got = layout.read(r)
    except ms.FormatError as e:
        return str(e)
    if not r.at_end():
        return "%d bytes left over" % (len(r.data) - r.pos)
    if got != canonical(layout, values):
        return "values %r, expected %r" % (got, canonical(layout, values))
    return None


def main(argv):
    command = argv[1]
    if command == "crc":
        for name in argv[2:]:
            print("%08x" % CLASSES[name].crc)
    elif command == "write-all":
        for name in FIXTURES:
            for options in OPTION_SETS:
                print(name, ",".join(options) or "-", write(name, options).hex())
    elif command == "check-all":
        for line in sys.stdin.read().split("\n"):
            if line.strip():
                name, data = line.split()
                problem = check(name, bytes.fromhex(data))
                print(name, problem or "ok")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

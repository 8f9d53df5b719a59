#!/usr/bin/env python3
"""Streams of one keyed animated value, written with the independent
meta-stream writer (metastream.py) from the stored layout of a keyed
value (docs/FORMATS.md):

  block size of the typed-interface base, block size of its root base,
  the name (Symbol), the flags (u32), [block size] the lowest value,
  [block size] the highest value, block size of the keys, the key count
  (i32), then per key: time (f32), the interpolate flag (bool), the
  tangent mode (i32), [block size] the value.

The bracketed block sizes are there when the value type is written in a
block (Transform and String; not float). The key-access interface and the
reciprocals never appear. The version CRCs come from registry_oracle.py.

  keyframed_stream.py KIND VERSION BLOCKS BOOLS [COUNT]

KIND: float, transform or string (fixed keys at 0 and 0.5 s).
VERSION: match (the class's own record), other (a record with another
CRC) or none (no record of the class). BLOCKS: 1 or 0 (block sizes in the
file). BOOLS: char ("1"/"0") or word (the older 4-byte form). COUNT
overrides the stored key count (the keys written stay two).
Prints the stream and then its body, in hex, on one line.
"""
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import metastream as ms  # noqa: E402
import registry_oracle as ro  # noqa: E402

IDENTITY = (0.0, 0.0, 0.0, 1.0)
KINDS = {
    # value type, blocked, lowest, highest, keys (time, interpolate, mode, value)
    "float": ("float", False, 0.0, 1.0, [(0.0, True, 2, 0.0), (0.5, False, 3, 1.0)]),
    "transform": ("Transform", True, (IDENTITY, (0, 0, 0)), (IDENTITY, (0, 0, 0)),
                  [(0.0, True, 2, (IDENTITY, (1, 2, 3))), (0.5, True, 3, ((0, 0.6, 0, 0.8), (4, 5, 6)))]),
    "string": ("String", True, "a", "z", [(0.0, True, 1, "b"), (0.5, False, 2, "c")]),
}


def write_value(w, kind, value):
    if kind == "float":
        w.scalar("f", value)
    elif kind == "transform":
        rot, trans = value
        w.raw(struct.pack("<4f", *rot))
        w.raw(struct.pack("<3f", *trans))
    else:
        w.string(value)


def write_member(w, kind, value, blocked):
    if blocked:
        w.begin_block()
    write_value(w, kind, value)
    if blocked:
        w.end_block()


def crc_of(name):
    return ro.version(name, {})


def build(kind, version, blocks, bools, count=None):
    type_name, blocked, low, high, keys = KINDS[kind]
    w = ms.Writer(block_sizes=blocks)
    class_name = "class KeyframedValue<%s>" % ("class " + type_name if type_name != "float" else "float")
    crc = crc_of(ms.normalise(class_name))
    if version == "match":
        w.add_version(class_name, crc)
    elif version == "other":
        w.add_version(class_name, crc ^ 0x5A5A5A5A)
    w.begin_block()
    w.begin_block()
    w.symbol("track")
    w.scalar("I", 0x02000000)
    w.end_block()
    w.end_block()
    for bound in (low, high):
        write_member(w, kind, bound, blocked)
    w.begin_block()
    w.scalar("i", len(keys) if count is None else count)
    for time, interpolate, mode, value in keys:
        w.scalar("f", time)
        if bools == "word":
            w.scalar("I", 1 if interpolate else 0)
        else:
            w.bool(interpolate)
        w.scalar("i", mode)
        write_member(w, kind, value, blocked)
    w.end_block()
    return w.stream(), bytes(w.body)


def main(argv):
    if len(argv) not in (5, 6):
        print(__doc__)
        return 2
    count = int(argv[5]) if len(argv) == 6 else None
    stream, body = build(argv[1], argv[2], argv[3] == "1", argv[4], count)
    print(stream.hex(), body.hex())
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

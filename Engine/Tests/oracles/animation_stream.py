#!/usr/bin/env python3
"""Animation files (".anm") and their key tracks, written from the stored
layouts alone, with a decoder of the bit-packed tracks in float32 (numpy)
that gives the exact values the engine must decode.

Bit streams are least significant bit first: bit k is bit k % 8 of byte
k // 8. A time track is a 13-bit header (step width, count width - 1,
range width, range index) and blocks (signed flag, step bits b, key count,
the range when b > 0, then b-bit steps). A value track is a header (key
count in 14 bits, a 3-bit width of each component's code width, range
width, range index, block-count width - 1, first tangent code, per-block
tangent flag) and blocks (second-order flag, code widths, key count, the
range when a width is above 0, the tangent code when asked for, then the
keys' codes).

An animation file: the members (version, flags, name, length, additive
mask, tool properties), then one block: the value count; from version 4
the key-data size, the class table (hash, count, word) and the values'
data; below it per class its name (a string in version 0) or hash, a
32-bit count and the values; from version 3 a flag word per value; from
version 2 the names (a 16-bit byte count of dictionary-coded bits, or 0
and one 64-bit symbol per value).

  animation_stream.py CASE          prints "file <hex>" and expectations
  animation_stream.py write-corpus FOLDER   fuzz seeds (animations)
  animation_stream.py write-tracks FOLDER   fuzz seeds (raw key tracks)
"""
import os
import struct
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import kzarch_writer as kz  # noqa: E402
import metastream as ms  # noqa: E402
import registry_oracle as ro  # noqa: E402

F = np.float32
MEMO = {}


def crc(name):
    return ro.version(name, MEMO)


# ---- bits

class Bits:
    def __init__(self):
        self.bits = []

    def field(self, value, n):
        for i in range(n):
            self.bits.append((value >> i) & 1)
        return self

    def float(self, x):
        return self.field(struct.unpack("<I", struct.pack("<f", x))[0], 32)

    def data(self):
        out = bytearray((len(self.bits) + 7) // 8)
        for i, b in enumerate(self.bits):
            out[i // 8] |= b << (i % 8)
        return bytes(out)


class BitReader:
    def __init__(self, data):
        self.data, self.pos = data, 0

    def field(self, n):
        v = 0
        for i in range(n):
            k = self.pos + i
            if k // 8 < len(self.data):
                v |= ((self.data[k // 8] >> (k % 8)) & 1) << i
        self.pos += n
        return v

    def float(self):
        return F(struct.unpack("<f", struct.pack("<I", self.field(32)))[0])


def mask(n):
    return (1 << n) - 1


def to_max(q, n, top):
    """DequantizeFloatToMax, in double rounded once."""
    if q == mask(n):
        return F(top)
    if q == 0:
        return F(0)
    v = float(F(top)) * q / mask(n)
    return F(min(max(v, 0.0), float(F(top))))


def encode_to_max(a, n, top):
    """QuantizeFloatToMax: the smallest code from the estimate upward whose
    value is not below a."""
    m = mask(n)
    ratio = F(0) if top == 0 else F(F(a) / F(top))
    est = int(float(ratio) * m)
    i = m if est < 0 or est > m else est
    while float(F(a)) > float(F(top)) * i / m and i < m:
        i += 1
    return i


# ---- key times

TIME_RANGES = [F(0.1), F(1.0 / 6.0), F(1.0 / 3.0), F(0.5), F(2.0 / 3.0), F(1.0), F(2.0)]
START_STEP = F(1.0 / 30.0)


def time_track(step_width, count_width, range_width, range_index, blocks):
    """blocks: (signed, b, K, range (code or raw float), [step codes])."""
    w = Bits().field(step_width, 3).field(count_width - 1, 3).field(range_width, 4).field(range_index, 3)
    for signed, b, k, rng, steps in blocks:
        w.field(signed, 1).field(b, step_width).field(k, count_width)
        if b > 0:
            if range_index == 7:
                w.float(rng)
            else:
                w.field(rng, range_width)
        for q in steps:
            w.field(q, b)
    return w.data()


def decode_times(data, count):
    r = BitReader(data)
    sw, cw, rw, ri = r.field(3), r.field(3) + 1, r.field(4), r.field(3)
    step, t, left, signed, b, rng = START_STEP, -START_STEP, 1, 0, 0, F(0)
    out = []
    for _ in range(count):
        left = (left - 1) & 0xFF
        if left == 0:
            signed, b, left = r.field(1), r.field(sw), r.field(cw)
            if b > 0:
                rng = r.float() if ri == 7 else to_max(r.field(rw), rw, TIME_RANGES[ri])
        q = r.field(b)
        if b < 1:
            d = F(0)
        elif signed:
            d = F(q / mask(b) * (2.0 * float(rng)) - float(rng))
        else:
            d = F(q / mask(b) * float(rng))
        step = F(step + d) if signed else d
        t = F(t + step)
        out.append(t)
    return out


# ---- value tracks

TABLES = {
    3: [0.5, 0.6, 0.7, 0.8, 0.9, 1.0, 1.5, 2.0, 2.5, 3.0, 4.0, 5.0, 6.0, 8.0, 10.0],
    4: [0.01, 0.05, 0.1, 0.5, 0.7, 0.8, 1.0, 1.5, 2.0, 2.5, 3.0, 4.0, 5.0, 6.0, 8.0],
    7: [0.01, 0.05, 0.1, 0.5, 0.7, 0.8, 1.0, 1.5, 2.0, 3.0, 4.0, 5.5, 7.0, 8.5, 10.0],
}
START = {3: [0, 0, 0], 4: [0, 0, 0, 1], 7: [0, 0, 0, 1, 0, 0, 0]}


def value_track(comps, n_keys, wws, range_width, range_index, count_width, tangent, per_block, blocks):
    """blocks: (second order, [code widths], K, range (code or raw float),
    tangent code or None, [[codes per key]])."""
    w = Bits().field(n_keys, 14)
    for x in wws:
        w.field(x, 3)
    w.field(range_width, 4).field(range_index, 4).field(count_width - 1, 3).field(tangent, 2).field(per_block, 1)
    for acc, widths, k, rng, code, keys in blocks:
        w.field(acc, 1)
        for x, ww in zip(widths, wws):
            w.field(x, ww)
        w.field(k, count_width)
        if any(widths):
            if range_index == 15:
                w.float(rng)
            else:
                w.field(rng, range_width)
        if per_block:
            w.field(code, 2)
        for key in keys:
            for q, x in zip(key, widths):
                w.field(q, x)
    return w.data()


def normalise(q):
    x, y, z, ww = q
    length = np.sqrt(F(F(F(F(x * x) + F(y * y)) + F(z * z)) + F(ww * ww)))
    if length < F(1e-20):
        return [F(0), F(0), F(0), F(1)]
    inv = F(F(1) / length)
    return [F(x * inv), F(y * inv), F(z * inv), F(ww * inv)]


def decode_values(data, comps):
    """Each key's components (float32) and tangent code."""
    r = BitReader(data)
    n = r.field(14)
    wws = [r.field(3) for _ in range(comps)]
    rw, ri, cw, tangent, per_block = r.field(4), r.field(4), r.field(3) + 1, r.field(2), r.field(1)
    value = [F(v) for v in START[comps]]
    delta = [F(0)] * comps
    widths, rng, acc, block_keys, counter = [0] * comps, F(0), 0, 1, 0
    recips = [F(0)] * comps
    keys, codes = [], []
    for _ in range(n):
        counter += 1
        if counter >= block_keys:
            acc = r.field(1)
            widths = [r.field(x) for x in wws]
            if any(x >= 32 for x in widths):
                break
            k = r.field(cw)
            block_keys = k if k else 1
            rng = F(0)
            if any(widths):
                rng = r.float() if ri == 15 else to_max(r.field(rw), rw, F(TABLES[comps][ri]))
            if per_block:
                tangent = r.field(2)
            counter = 0
            recips = [F(1.0 / mask(x)) if x else F(0) for x in widths]
        qs = [r.field(x) for x in widths]
        low, span = F(-rng), F(F(2) * rng)
        change = []
        for q, x, rc in zip(qs, widths, recips):
            if x == 0:
                change.append(F(0))
            elif comps == 7:
                change.append(F(low + F(F(F(q) * span) * rc)))
            else:
                change.append(F(float(low) + float(span) * (q / mask(x))))
        delta = [F(d + c) if acc else c for d, c in zip(delta, change)]
        value = [F(v + d) for v, d in zip(value, delta)]
        if comps >= 4:
            value = normalise(value[:4]) + value[4:]
        keys.append(list(value))
        codes.append(tangent)
    return keys, codes


# ---- value data and files

def byte_count(data):
    n = len(data)
    return (struct.pack("<B", n) if n < 255 else struct.pack("<BH", 255, n)) + data


def round4(n):
    return (n + 3) & ~3


class Value:
    """One value's stored data, its class and the key-data bytes it takes."""

    def __init__(self, cls, data, key_bytes=0):
        self.cls, self.data, self.key_bytes = cls, data, key_bytes


def compact(type_name, fmt, size, keys, codes_bytes=None):
    """CompressedKeys<T> of a plain type: keys (value, time, tangent code)."""
    n = len(keys)
    data = struct.pack("<H", n)
    for value, time, _ in keys:
        if fmt == "?":  # a bool is stored as the character "1" or "0"
            data += b"1" if value else b"0"
        else:
            data += struct.pack("<" + fmt, *(value if isinstance(value, tuple) else (value,)))
        data += struct.pack("<f", time)
    codes = bytearray((n + 3) // 4)
    for i, (_, _, c) in enumerate(keys):
        codes[i // 4] |= c << (2 * (i % 4))
    data += bytes(codes) if codes_bytes is None else codes_bytes
    cls = "class CompressedKeys<%s>" % type_name
    return Value(cls, data, round4(n * size) + round4(4 * n) + round4((n + 3) // 4))


def compact_string(keys):
    n = len(keys)
    data = struct.pack("<H", n)
    for value, time, _ in keys:
        data += struct.pack("<I", len(value)) + value.encode() + struct.pack("<f", time)
    codes = bytearray((n + 3) // 4)
    for i, (_, _, c) in enumerate(keys):
        codes[i // 4] |= c << (2 * (i % 4))
    return Value("class CompressedKeys<class String>", data + bytes(codes), round4(4 * n) + round4((n + 3) // 4))


def packed(cls, values, times):
    return Value(cls, byte_count(values) + byte_count(times), round4(len(values)) + round4(len(times)))


def single_float(x):
    return Value("class SingleValue<float>", struct.pack("<f", x))


def keyframed_float(w, name, keys, flags=0x05000000):
    """A KeyframedValue<float> written member by member (names and flags in
    its own data), for files below version 4."""
    cls = "class KeyframedValue<float>"
    w.add_version(cls, crc(ms.normalise(cls)))
    w.begin_block()
    w.begin_block()
    w.symbol(name)
    w.scalar("I", flags)
    w.end_block()
    w.end_block()
    w.scalar("f", 0.0)
    w.scalar("f", 1.0)
    w.begin_block()
    w.scalar("i", len(keys))
    for time, value in keys:
        w.scalar("f", time)
        w.bool(True)
        w.scalar("i", 2)
        w.scalar("f", value)
    w.end_block()


def group(values):
    """Consecutive values of one class, in order."""
    out = []
    for v in values:
        if out and out[-1][0] == v.cls:
            out[-1][1].append(v)
        else:
            out.append((v.cls, [v]))
    return out


def animation(values, version=4, names=None, flags=None, coded=None, key_bytes=None, count=None, name="",
              classes=None, writer_values=None):
    """The whole file. coded: (table, names) for a dictionary-coded list.
    key_bytes "limit" declares exactly the bytes the block holds after the
    key data size and the class count; "past" one more."""
    w = ms.Writer()
    w.add_version("class Animation", crc("Animation"))
    w.scalar("i", version)
    w.add_version("class Flags", crc("Flags"))
    w.scalar("I", 0)
    w.symbol(name)
    w.scalar("f", 2.0)
    w.scalar("f", 0.0)
    w.add_version("class ToolProps", crc("ToolProps"))
    w.begin_block()
    w.bool(False)
    w.end_block()
    w.begin_block()
    n = len(values) if writer_values is None else len(writer_values)
    w.scalar("I", n if count is None else count)
    if version >= 4:
        groups = group(values) if classes is None else classes
        key_bytes_at = len(w.body)
        w.scalar("I", sum(v.key_bytes for v in values) if not isinstance(key_bytes, int) else key_bytes)
        w.scalar("I", len(groups))
        for cls, members in groups:
            h = cls if isinstance(cls, int) else ms.type_hash(cls)
            w.scalar("Q", h)
            w.scalar("H", len(members))
            w.scalar("H", 0x1234)
        for v in values:
            w.raw(v.data)
    elif writer_values is not None:
        w.scalar("I", 1)
        cls = "class KeyframedValue<float>"
        if version == 0:
            w.string(cls)
        else:
            w.scalar("Q", ms.type_hash(cls))
        w.scalar("I", len(writer_values))
        for value_name, keys, *own in writer_values:
            keyframed_float(w, value_name, keys, *own)
    else:
        groups = group(values)
        w.scalar("I", len(groups))
        for cls, members in groups:
            if version == 0:
                w.string(cls)
            else:
                w.scalar("Q", ms.type_hash(cls))
            w.scalar("I", len(members))
            for v in members:
                w.raw(v.data)
    if version >= 3:
        for f in (flags if flags is not None else [0] * n):
            w.scalar("I", f)
    if version >= 2:
        if coded:
            table, stream = coded
            enc = kz.encode_symbols([(ms.symbol(k), c) for k, c in table], [ms.symbol(s) for s in stream])
            data = b"".join(struct.pack("<I", x) for x in enc["words"])[: (enc["bits"] + 7) // 8]
            if not data:  # a one-leaf dictionary codes every name in no bits
                data = b"\0"
            w.scalar("H", len(data))
            w.raw(data)
        else:
            w.scalar("H", 0)
            for nm in (names if names is not None else ["v%d" % i for i in range(n)]):
                w.scalar("Q", ms.symbol(nm))
    if key_bytes in ("limit", "past"):
        left = len(w.body) - (key_bytes_at + 8)
        struct.pack_into("<I", w.body, key_bytes_at, left + (key_bytes == "past"))
    w.end_block()
    return w.stream()


# ---- the fixtures

def wave_track():
    """A Vector3 track of 6 keys: two blocks (first-order, then
    second-order), ranges from the table and raw, per-block tangents."""
    times = time_track(3, 3, 4, 5, [(0, 7, 3, 15, [127, 127, 127]), (1, 2, 0, 15, [2, 3, 1])])
    values = value_track(3, 6, [3, 3, 3], 4, 5, 2, 1, 1, [
        (0, [3, 0, 5], 3, 15, 1, [[7, 0, 31], [0, 0, 16], [5, 0, 3]]),
        (1, [2, 2, 2], 3, 7, 1, [[3, 0, 2], [1, 1, 1], [2, 3, 0]]),
    ])
    return values, times


def rotation_track():
    times = time_track(2, 2, 0, 7, [(0, 2, 3, 0.25, [1, 2, 3])])
    values = value_track(4, 3, [3, 3, 3, 3], 0, 15, 2, 1, 0, [
        (0, [4, 4, 4, 4], 3, 0.5, None, [[15, 8, 3, 12], [0, 9, 7, 6], [8, 8, 8, 8]]),
    ])
    return values, times


def transform_track():
    times = time_track(1, 3, 0, 5, [(0, 1, 4, 0, [1, 1, 1, 1])])
    values = value_track(7, 4, [3] * 7, 3, 6, 2, 0, 1, [
        (0, [5, 5, 5, 5, 6, 6, 6], 2, 5, 0, [[31, 0, 16, 30, 63, 0, 40], [3, 20, 16, 1, 2, 60, 33]]),
        (1, [4, 0, 4, 0, 3, 3, 3], 2, 7, 2, [[15, 0, 1, 0, 7, 0, 5], [3, 0, 9, 0, 1, 2, 3]]),
    ])
    return values, times


def fixture_values():
    v3, t3 = wave_track()
    q, tq = rotation_track()
    tr, tt = transform_track()
    return [
        compact("float", "f", 4, [(0.0, 0.0, 1), (10.0, 1.0, 1), (4.0, 2.0, 0), (8.0, 3.0, 3), (2.0, 4.0, 2)]),
        compact("float", "f", 4, [(1.0, 0.5, 1)]),
        compact("bool", "?", 1, [(True, 0.0, 0), (False, 1.0, 0), (True, 2.0, 0)]),
        packed("class CompressedVector3Keys2", v3, t3),
        packed("class CompressedQuaternionKeys2", q, tq),
        packed("class CompressedTransformKeys", tr, tt),
    ]


def hexline(data):
    return data.hex()


def case(name):
    """(file bytes, expectation lines)."""
    lines = []
    if name == "v4":
        vals = fixture_values()
        names = ["a", "b", "c", "d", "e", "f"]
        flags = [0x05000000, 0x05004000, 0x05028000, 0x03010000, 0x03020000, 0x04000001]
        return animation(vals, names=names, flags=flags), lines
    if name == "v4-classes":  # classes of 3 and 2 values
        vals = [single_float(1.0), single_float(2.0), single_float(3.0),
                compact("float", "f", 4, [(5.0, 0.0, 1)]), compact("float", "f", 4, [(6.0, 0.0, 1)])]
        return animation(vals, names=["s1", "s2", "s3", "c1", "c2"]), lines
    if name in ("v3", "v2", "v1", "v0"):
        version = int(name[1])
        wv = [("kept0", [(0.0, 1.0), (1.0, 3.0)]), ("kept1", [(0.0, 5.0)])]
        return animation([], version=version, writer_values=wv, names=["n0", "n1"],
                         flags=[0x05000007, 0x04000000]), lines
    if name == "v1-not-owned":  # a value's own flags claim it is not owned
        wv = [("kept0", [(0.0, 1.0)], 0x05020000)]
        return animation([], version=1, writer_values=wv), lines
    if name == "coded":
        table = [("alpha", 5), ("beta", 3), ("gamma", 1), ("delta", 1)]
        vals = [single_float(float(i)) for i in range(4)]
        return animation(vals, coded=(table, ["gamma", "alpha", "delta", "beta"])), lines
    if name == "coded-one":  # a one-leaf dictionary: a root without child 0
        vals = [single_float(1.0), single_float(2.0)]
        return animation(vals, coded=([("only", 4)], ["only", "only"])), lines
    if name in ("key-data-at-the-limit", "key-data-past-the-limit"):  # all the block's bytes, and one more
        return animation(fixture_values(), key_bytes="limit" if name.endswith("at-the-limit") else "past"), lines
    if name == "unnamed":
        return animation([single_float(1.0)]), lines
    if name == "single-words":  # one-word vectors (one escaped) and a packed rotation, then a float
        vals = [Value("class SingleVector3Value", struct.pack("<I", 0x7FFFFFFF)),
                Value("class SingleVector3Value", struct.pack("<I3f", 0xFFFFFFFF, 3.5, -7.25, 100.0)),
                Value("class SingleQuaternionValue", struct.pack("<I", 2047 << 3 | 261120 << 14)),
                single_float(9.0)]
        return animation(vals, names=["near", "far", "turn", "after"]), lines
    raise SystemExit("unknown case " + name)


# Files refused by the engine, one per limit.
def refused():
    vals = fixture_values()
    good = animation(vals)
    return {
        "key-data-short": animation(vals, key_bytes=sum(v.key_bytes for v in vals) - 4),
        "key-data-past-the-limit": case("key-data-past-the-limit")[0],
        "compact-below-4": animation([compact("float", "f", 4, [(1.0, 0.0, 1)])], version=3),
        "unknown-class": animation([single_float(1.0)], classes=[(0x1234567812345678, [single_float(1.0)])]),
        "count-mismatch": animation([single_float(1.0), single_float(2.0)], count=3),
        "count-below": animation([single_float(1.0), single_float(2.0)], count=1),
        "coded-without-dictionary": animation([single_float(1.0)], coded=([("a", 1), ("b", 2)], ["a"])),
        "huge-count": animation([single_float(1.0)], count=0x7FFFFFFF),
        "truncated": good[: len(good) - 7],
    }


def expect_track(kind):
    values, times = {"vector3": wave_track, "quaternion": rotation_track, "transform": transform_track}[kind]()
    comps = {"vector3": 3, "quaternion": 4, "transform": 7}[kind]
    keys, codes = decode_values(values, comps)
    ts = decode_times(times, len(keys))
    out = ["values " + values.hex(), "times " + times.hex()]
    for k, (key, code, t) in enumerate(zip(keys, codes, ts)):
        bits = " ".join("%08x" % struct.unpack("<I", struct.pack("<f", float(c)))[0] for c in key)
        out.append("key %d %08x %d %s" % (k, struct.unpack("<I", struct.pack("<f", float(t)))[0], code, bits))
    return out


def main(argv):
    if argv[0] == "track":
        print("\n".join(expect_track(argv[1])))
    elif argv[0] == "refused":
        for name, data in refused().items():
            print(name, data.hex())
    elif argv[0] == "write-corpus":
        os.makedirs(argv[1], exist_ok=True)
        for name in ("v4", "v4-classes", "v3", "v2", "v1", "v0", "unnamed", "v1-not-owned", "single-words",
                     "key-data-at-the-limit"):
            with open(os.path.join(argv[1], name + ".anm"), "wb") as f:
                f.write(case(name)[0])
        for name, data in refused().items():
            with open(os.path.join(argv[1], "refused-" + name + ".anm"), "wb") as f:
                f.write(data)
    elif argv[0] == "write-tracks":
        os.makedirs(argv[1], exist_ok=True)
        for i, (kind, maker) in enumerate((("vector3", wave_track), ("quaternion", rotation_track),
                                           ("transform", transform_track))):
            values, times = maker()
            # Selector byte, value byte count (16-bit), values, times.
            with open(os.path.join(argv[1], kind + ".bin"), "wb") as f:
                f.write(bytes([i + 1]) + struct.pack("<H", len(values)) + values + times)
        with open(os.path.join(argv[1], "times.bin"), "wb") as f:
            f.write(bytes([0]) + struct.pack("<H", 0) + wave_track()[1])
    else:
        data, lines = case(argv[0])
        print("file " + hexline(data))
        for line in lines:
            print(line)


if __name__ == "__main__":
    main(sys.argv[1:])

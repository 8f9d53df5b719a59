#!/usr/bin/env python3
"""Compressed mesh streams, encoded from numpy data by their stored layout
(docs/FORMATS.md), with the values a reader must decode from them.

Bit streams are written low bit first (bit p is bit p % 8 of byte p // 8).
Dequantisation follows the stated formulas in float64, rounded once to
float32; running sums and the rest of the arithmetic are float32.

  mesh_streams.py attributes

prints a vertex buffer of every stored component type and the floats each
attribute reads back as (see attributes()).

  mesh_streams.py corpus FOLDER

writes the seeds of the fuzz target fuzz_vertex_streams (every case below,
and one input per refusal of a stored record).

  mesh_streams.py all

prints one case per line:

  NAME KIND COUNT STRIDE STREAM EXPECTED REFERENCE

KIND is uv, weights, normals, positions or indices; STREAM the stored bytes
after the buffer's members (header, u32 byte count, bit bytes), in hex;
EXPECTED the decoded values (float32 per component, or uint16 per index),
in hex; REFERENCE the reference angle pairs of a normal stream (float32) in
hex, or "-".
"""
import struct
import sys

import numpy as np

F32 = np.float32


class Bits:
    def __init__(self):
        self.value = 0
        self.pos = 0

    def put(self, v, n):
        assert 0 <= v < (1 << n) or n == 0 and v == 0, (v, n)
        self.value |= v << self.pos
        self.pos += n

    def put_float(self, f):
        self.put(struct.unpack("<I", struct.pack("<f", float(f)))[0], 32)

    def data(self, pad4=True):
        n = (self.pos + 7) // 8
        if pad4:
            n = (n + 3) // 4 * 4
        return self.value.to_bytes(n, "little")


def mask(w):
    return (1 << w) - 1


def dequant_float(q, w, lo, hi):
    if q == mask(w):
        return F32(hi)
    if q == 0:
        return F32(lo)
    d = np.float64(F32(F32(hi) - F32(lo)))
    v = np.float64(F32(lo)) + d * np.float64(q) / np.float64(mask(w))
    v = min(np.float64(F32(hi)), max(np.float64(F32(lo)), v))
    return F32(v)


def dequant_sym(q, w, s):
    if w == 0:
        return F32(0)
    low = np.float64(F32(-F32(s)))
    span = np.float64(F32(F32(2) * F32(s)))
    return F32(low + span * (np.float64(q) / np.float64(mask(w))))


def quant_sym(delta, w, s):
    """The code whose decoded delta is nearest."""
    if w == 0:
        return 0
    best, err = 0, None
    guess = int(round((float(delta) + float(s)) / (2 * float(s)) * mask(w))) if s else 0
    for q in range(max(0, guess - 1), min(mask(w), guess + 1) + 1):
        e = abs(float(dequant_sym(q, w, s)) - float(delta))
        if err is None or e < err:
            best, err = q, e
    return best


def f32hex(values):
    return np.asarray(values, dtype="<f4").tobytes().hex()


# ---- delta streams (texture coordinates, blend weights, normals)

def delta_stream(kind, data, blocks, widths=(8, 6, 6, 5), smin=0.0, smax=1.0, ref=None, flags=None, pad4=True):
    """data: float32 pairs per vertex (vertex 0 stored as is). blocks: list of
    (run, scale mode, da, db) with scale mode "raw" or a quantised code q.
    flags: per vertex (blend weights: repeat; normals: base is previous)."""
    ws, wa, wb, wr = widths
    n = len(data)
    bits = Bits()
    a, b = F32(data[0][0]), F32(data[0][1])
    out = [(a, b)]
    i = 1
    for run, mode, da, db in blocks:
        if mode == "raw":
            bits.put(0, 1)
            # the largest delta of the block's vertices
            s = F32(0.5)
            bits.put_float(s)
        else:
            bits.put(1, 1)
            bits.put(mode, ws)
            s = dequant_float(mode, ws, smin, smax)
        bits.put(da, wa)
        bits.put(db, wb)
        bits.put(run, wr)
        for _ in range(run):
            if i >= n:
                break  # a run cut at the count: nothing more is written
            flag = bool(flags[i]) if flags is not None else False
            if kind != "uv":
                bits.put(1 if flag else 0, 1)
            if kind == "weights" and flag:
                out.append((a, b))
                i += 1
                continue
            if kind == "normals" and not flag:
                base = (F32(ref[i][0]), F32(ref[i][1]))
            else:
                base = (a, b)
            ca = quant_sym(F32(data[i][0]) - base[0], da, s)
            cb = quant_sym(F32(data[i][1]) - base[1], db, s)
            bits.put(ca, da)
            bits.put(cb, db)
            a = F32(base[0] + dequant_sym(ca, da, s))
            b = F32(base[1] + dequant_sym(cb, db, s))
            out.append((a, b))
            i += 1
    assert i == n, (i, n)
    payload = bits.data(pad4)
    stream = bytes([ws, wa, wb, wr]) + struct.pack("<4f", smin, smax, float(data[0][0]), float(data[0][1]))
    stream += struct.pack("<I", len(payload)) + payload
    if kind == "uv":
        expected = [v for p in out for v in p]
    elif kind == "weights":
        expected = [v for (x, y) in out for v in (x, y, F32(F32(F32(1) - x) - y))]
    else:
        expected = []
        for (x, y) in out:
            sb = np.sin(y)
            expected += [F32(np.cos(x) * sb), F32(np.sin(x) * sb), F32(np.cos(y))]
    return stream, expected


# ---- compressed positions

def positions_stream(data, blocks, header=(6, 5, 5, 5, 4), lo=0.0, hi=2.0, repeats=None):
    A, bx, by, bz, R = header
    bits = Bits()
    for v, w in zip(header, (4, 3, 3, 3, 4)):
        bits.put(v, w)
    bits.put_float(lo)
    bits.put_float(hi)
    run_pos = [F32(0), F32(0), F32(0)]
    out = []
    i = 0
    n = len(data)
    for run, mode, widths in blocks:
        if mode == "raw":
            bits.put(0, 1)
            s = F32(1.5)
            bits.put_float(s)
        else:
            bits.put(1, 1)
            bits.put(mode, A)
            s = dequant_float(mode, A, lo, hi)
        for w, ww in zip(widths, (bx, by, bz)):
            bits.put(w, ww)
        bits.put(run, R)
        for _ in range(run):
            if i >= n:
                break
            if repeats is not None and repeats[i]:
                bits.put(1, 1)
            else:
                bits.put(0, 1)
                for k in range(3):
                    q = quant_sym(F32(data[i][k]) - run_pos[k], widths[k], s)
                    bits.put(q, widths[k])
                    run_pos[k] = F32(run_pos[k] + dequant_sym(q, widths[k], s))
            out += list(run_pos)
            i += 1
    assert i == n
    payload = bits.data()
    return struct.pack("<I", len(payload)) + payload, out


# ---- compressed 16-bit indices

def index_stream(indices, blocks):
    bits = Bits()
    prev = indices[0]
    i = 1
    for w, run in blocks:
        bits.put(w, 4)
        bits.put(run, 7)
        for _ in range(run):
            if i >= len(indices):
                break
            d = (indices[i] - prev + 32768) % 65536 - 32768  # indices wrap at 16 bits
            bits.put(1 if d < 0 else 0, 1)
            bits.put(abs(d), w)
            prev = indices[i]
            i += 1
    assert i == len(indices)
    payload = bits.data()
    return struct.pack("<HI", indices[0], len(payload)) + payload


def cases():
    rng = np.random.default_rng(51)
    out = []

    uv = rng.uniform(0, 1, (9, 2)).astype(F32)
    uv[4:7, 0] = uv[3, 0]  # a constant u over one block: width 0
    stream, exp = delta_stream("uv", uv, [(3, 200, 9, 9), (0, 17, 3, 3), (3, 255, 0, 10), (5, "raw", 12, 12)])
    out.append(("uv_blocks", "uv", 9, 8, stream, f32hex(exp), "-"))
    # scale code width 0: the flag alone gives the maximum
    stream, exp = delta_stream("uv", uv[:4], [(3, 0, 10, 10)], widths=(0, 6, 6, 3), smin=0.25, smax=0.75)
    out.append(("uv_scale_width0", "uv", 4, 12, stream, f32hex(exp), "-"))
    stream, exp = delta_stream("uv", uv[:1], [], pad4=False)
    out.append(("uv_one_vertex", "uv", 1, 8, stream, f32hex(exp), "-"))

    w = rng.uniform(0, 0.5, (8, 2)).astype(F32)
    w[3] = w[2]
    w[6] = w[5]
    flags = [0, 0, 0, 1, 0, 0, 1, 0]
    stream, exp = delta_stream("weights", w, [(4, 100, 10, 10), (31, 60, 8, 7)], flags=flags)
    out.append(("weights_cut_run", "weights", 8, 12, stream, f32hex(exp), "-"))

    ang = np.stack([rng.uniform(-3, 3, 8), rng.uniform(0.1, 3.0, 8)], axis=1).astype(F32)
    ref = (ang + rng.uniform(-0.05, 0.05, ang.shape)).astype(F32)
    flags = [0, 1, 0, 0, 1, 1, 0, 0]
    stream, exp = delta_stream("normals", ang, [(2, "raw", 12, 12), (0, 5, 2, 2), (5, 250, 11, 11)],
                               ref=ref, flags=flags, smin=0.0, smax=8.0)
    out.append(("normals_bases", "normals", 8, 16, stream, f32hex(exp), f32hex(ref.ravel())))

    pos = rng.uniform(-1, 1, (7, 3)).astype(F32)
    pos[3] = pos[2]
    stream, exp = positions_stream(pos, [(2, 60, (9, 9, 9)), (0, "raw", (1, 1, 1)), (5, "raw", (12, 12, 12))],
                                   repeats=[0, 0, 0, 1, 0, 0, 0])
    out.append(("positions_blocks", "positions", 7, 20, stream, f32hex(exp), "-"))
    # A = 0: the scale is the maximum; a repeat on vertex 0 gives the origin
    stream, exp = positions_stream(pos[:3], [(15, 0, (8, 0, 8))], header=(0, 4, 4, 4, 4), hi=2.5,
                                   repeats=[1, 0, 0])
    out.append(("positions_a0", "positions", 3, 12, stream, f32hex(exp), "-"))

    idx = [10, 11, 8, 8]
    out.append(("indices_example", "indices", 4, 2, index_stream(idx, [(2, 3)]),
                np.asarray(idx, "<u2").tobytes().hex(), "-"))
    idx = [int(v) for v in rng.integers(0, 65535, 12)]
    out.append(("indices_blocks", "indices", 12, 2, index_stream(idx, [(15, 0), (15, 5), (0, 0), (15, 100)]),
                np.asarray(idx, "<u2").tobytes().hex(), "-"))
    return out


def unpack_field(f, bits):
    sign = 1 << (bits - 1)
    if f & sign:
        return F32(f - (sign << 1)) / F32(sign)
    return F32(f) / F32(sign - 1)


def attributes():
    """Vertices of stride 28: 2 floats at 0 (slot 0), 3 x S8 at 8 (slot 1),
    4 x U8 at 11 (slot 3), 2 x S16 at 16 (slot 4), 1 x U16 at 20 (slot 5),
    a packed word at 24 (slot 7); the floats each slot reads back as."""
    rng = np.random.default_rng(8140)
    count, stride = 5, 28
    f = rng.uniform(-4, 4, (count, 2)).astype("<f4")
    s8 = rng.integers(-128, 128, (count, 3)).astype("<i1")
    u8 = rng.integers(0, 256, (count, 4)).astype("<u1")
    s16 = rng.integers(-32768, 32768, (count, 2)).astype("<i2")
    u16 = rng.integers(0, 65536, (count, 1)).astype("<u2")
    packed = rng.integers(0, 1 << 32, count, dtype=np.uint64).astype("<u4")
    packed[0] = 0x400 | (0x7FF << 11) | (0x200 << 22)  # the most negative fields, and -1
    buf = bytearray(count * stride)
    for v in range(count):
        o = v * stride
        buf[o:o + 8] = f[v].tobytes()
        buf[o + 8:o + 11] = s8[v].tobytes()
        buf[o + 11:o + 15] = u8[v].tobytes()
        buf[o + 16:o + 20] = s16[v].tobytes()
        buf[o + 20:o + 22] = u16[v].tobytes()
        buf[o + 24:o + 28] = packed[v].tobytes()
    slots = {
        0: f,
        1: s8.astype(F32) / F32(127),
        3: u8.astype(F32) / F32(255),
        4: s16.astype(F32) / F32(32767),
        5: u16.astype(F32) / F32(65535),
        7: np.array([[unpack_field(int(w) & 0x7FF, 11), unpack_field((int(w) >> 11) & 0x7FF, 11),
                      unpack_field(int(w) >> 22, 10)] for w in packed], dtype=F32),
    }
    words = [str(count), str(stride), bytes(buf).hex()]
    for slot, values in slots.items():
        words += [str(slot), f32hex(values.ravel())]
    print(" ".join(words))


KINDS = {"uv": 3, "weights": 4, "normals": 2, "positions": 1}
SLOTS = {"uv": (1, 2), "weights": (3, 3), "normals": (2, 3), "positions": (0, 3)}


def fuzz_input(kind, options, count, stride, slots, body):
    """The input of the fuzz target fuzz_vertex_streams."""
    table = bytearray(39)
    for slot, (offset, n, t) in slots.items():
        table[3 * slot:3 * slot + 3] = bytes([offset, n, t])
    return bytes([kind, options]) + struct.pack("<ii", count, stride) + bytes(table) + body


def corpus(folder):
    import os
    os.makedirs(folder, exist_ok=True)
    files = {}
    for name, kind, count, stride, stream, _, _ in cases():
        if kind == "indices":
            files[name] = fuzz_input(5, 1, count, 2, {}, stream)
            continue
        slot, n = SLOTS[kind]
        files[name] = fuzz_input(KINDS[kind], 1 | (2 << 1), count, stride, {slot: (0, n, 1)}, stream)
    plain = np.arange(12, dtype="<f4").tobytes()
    files["plain_positions"] = fuzz_input(1, 4 << 1, 3, 16, {0: (0, 3, 1)}, plain)
    files["s8_normals_converted"] = fuzz_input(0, 0, 2, 20, {0: (0, 3, 1), 2: (12, 3, 2), 6: (16, 4, 3)},
                                               bytes(range(40)))
    # the refusals: a slot past the stride, count 5, an unknown type, more
    # bytes than the stream, a negative count, a product past 32 bits, a
    # compressed stride too small, compressed 32-bit indices, and widths of
    # 32 or more
    files["refused_past_stride"] = fuzz_input(1, 0, 3, 16, {0: (8, 3, 1)}, plain)
    files["refused_count5"] = fuzz_input(1, 0, 3, 16, {0: (0, 5, 3)}, plain)
    files["refused_type7"] = fuzz_input(1, 0, 3, 16, {0: (0, 1, 7)}, plain)
    files["refused_short_stream"] = fuzz_input(1, 0, 4, 16, {0: (0, 3, 1)}, plain)
    files["refused_negative"] = fuzz_input(0, 0, -1, 16, {0: (0, 3, 1)}, plain)
    files["refused_product"] = fuzz_input(0, 0, 0x40000000, 16, {0: (0, 3, 1)}, plain)
    files["refused_narrow_compressed"] = fuzz_input(1, 1, 3, 8, {0: (0, 2, 1)}, plain)
    files["refused_index32"] = fuzz_input(5, 1 | 0x20, 4, 4, {}, bytes(16))
    files["refused_index_count"] = fuzz_input(5, 0, 1 << 30, 2, {}, bytes(16))
    wide = bytes([40, 32, 6, 5]) + struct.pack("<4f", 0, 1, 0.5, 0.5) + struct.pack("<I", 4) + b"\xff" * 4
    files["wide_widths"] = fuzz_input(3, 1, 4, 8, {1: (0, 2, 1)}, wide)
    endless = bytes([0, 0, 0, 0]) + struct.pack("<4f", 0, 1, 0.5, 0.5) + struct.pack("<I", 8) + bytes(8)
    files["run0_past_end"] = fuzz_input(4, 1, 100, 12, {3: (0, 3, 1)}, endless)
    files.update(layout_seeds())
    files.update(count_seeds())
    for name, data in files.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


SIZES = {2: lambda n: n, 3: lambda n: n, 4: lambda n: 2 * n, 5: lambda n: 2 * n, 6: lambda n: 4}
TYPE_NAMES = {2: "s8", 3: "u8", 4: "s16", 5: "u16", 6: "packed"}


def layout_seeds():
    """Plain vertex data per stored format and count: a float3 position and
    the attribute at offset 12, the stride tight (12 + its size) and padded
    to 4. Conversions widen by padded sizes, so a tight S8 x1 or x2 (S16 on
    the fuzz device) does not fit and is refused."""
    out = {}
    for t, size in SIZES.items():
        for n in range(1, 5) if t != 6 else (3,):
            for layout, stride in (("tight", 12 + size(n)), ("padded", 12 + (size(n) + 3) // 4 * 4)):
                if layout == "padded" and stride == 12 + size(n):
                    continue
                body = b"".join(struct.pack("<3f", v, 2, 3) + bytes(range(0x7A, 0x7A + stride - 12))
                                for v in range(3))
                name = "layout_%s_x%d_%s" % (TYPE_NAMES[t], n, layout)
                out[name] = fuzz_input(0, 0, 3, stride, {0: (0, 3, 1), 1: (12, n, t)}, body)
    return out


def count_seeds():
    """Compressed counts at and one past what 4 bytes of bits (positions:
    12) can give."""
    def delta(widths):
        return bytes(widths) + struct.pack("<4fI", 0, 1, 0.5, 0.25, 4) + bytes(4)
    out = {}
    for name, kind, stream, most in (("positions", 1, struct.pack("<I", 12) + bytes(12), 15),
                                     ("normals", 2, delta([0, 0, 0, 0]), 33),
                                     ("weights", 4, delta([0, 0, 0, 0]), 33),
                                     ("uvs", 3, delta([0, 2, 2, 2]), 16)):
        slot, n = SLOTS[{1: "positions", 2: "normals", 3: "uv", 4: "weights"}[kind]]
        for count, what in ((most, "most"), (most + 1, "past_bits")):
            out["count_%s_%s" % (name, what)] = fuzz_input(kind, 1, count, 12, {slot: (0, n, 1)}, stream)
    index = struct.pack("<HI", 7, 4) + bytes(4)
    out["count_indices_most"] = fuzz_input(5, 1, 33, 2, {}, index)
    out["count_indices_past_bits"] = fuzz_input(5, 1, 34, 2, {}, index)
    # Zero-width UV codes cost no bits: a million vertices from 4 bytes.
    endless = bytes([0, 0, 0, 31]) + struct.pack("<4fI", 0, 1, 0.5, 0.5, 4) + b"\xff" * 4
    out["count_uvs_zero_width_million"] = fuzz_input(3, 1, 1000000, 8, {1: (0, 2, 1)}, endless)
    return out


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "corpus":
        corpus(sys.argv[2])
        return
    if sys.argv[1:] == ["attributes"]:
        attributes()
        return
    if sys.argv[1:] != ["all"]:
        sys.exit(__doc__)
    for name, kind, count, stride, stream, exp, ref in cases():
        print(name, kind, count, stride, stream.hex(), exp, ref)


if __name__ == "__main__":
    main()

"""Compressed vertex frames: an encoder and a decoder written from the
stored form, independent of the engine. Frames are built from chosen block
layouts and codes; the decoder replays them in single precision (the
sines and cosines through the C library's float functions, as the engine
calls them).

Usage: vertex_frames.py frames   -> one line per case:
         case <name> <kind> <count> <frame hex> <previous hex> <decoded hex>
       vertex_frames.py track <positions|normals>
         -> frames, times, counts and the expected blend at chosen times.
"""
import ctypes
import os
import random
import struct
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from animation_stream import Bits, BitReader, time_track, decode_times  # noqa: E402

F = np.float32
LIBM = ctypes.CDLL("libm.so.6")
LIBM.sinf.restype = LIBM.cosf.restype = ctypes.c_float
LIBM.sinf.argtypes = LIBM.cosf.argtypes = [ctypes.c_float]


def mask(n):
    return (1 << n) - 1


def dequantize_float(q, w, lo, hi):
    if q == mask(w):
        return F(hi)
    if q == 0:
        return F(lo)
    d = F(F(hi) - F(lo))
    v = float(F(lo)) + float(d) * q / mask(w)
    v = max(v, float(F(lo)))
    v = min(v, float(F(hi)))
    return F(v)


def symmetric(q, w, s):
    if w == 0:
        return F(0)
    low, span = F(-s), F(F(2) * F(s))
    return F(float(low) + float(span) * (q / mask(w)))


# ---- encoder

def encode(kind, blocks, header, lo=-1.0, hi=1.0, previous=None):
    """kind: 'pos', 'posdelta', 'nrm', 'nrmdelta'. header: (A, widths of
    width fields, R). blocks: (scale flag, scale code or float, widths, Z,
    per-vertex codes; for 'pos' a None entry is a repeated vertex). For
    'posdelta' the codes are consumed only by vertices that read bits."""
    a, ww, r = header
    b = Bits().field(a, 4)
    for x in ww:
        b.field(x, 3)
    b.field(r, 4).float(lo).float(hi)
    for flag, scale, widths, z, verts in blocks:
        b.field(flag, 1)
        if flag:
            b.field(scale, a)
        else:
            b.float(scale)
        for w, x in zip(widths, ww):
            b.field(w, x)
        b.field(z, r)
        for codes in verts:
            if kind == 'pos':
                b.field(1 if codes is None else 0, 1)
                if codes is None:
                    continue
            for q, w in zip(codes, widths):
                b.field(q, w)
    return b.data()


# ---- decoder

def decode(kind, data, count, previous=None):
    rd = BitReader(data)
    n_fields = 2 if kind == 'nrm' else 3
    a = rd.field(4)
    ww = [rd.field(3) for _ in range(n_fields)]
    r = rd.field(4)
    lo, hi = rd.float(), rd.float()
    out = [[F(0)] * 3 for _ in range(count)]
    run = [F(0)] * 3
    ref = [F(0)] * 3
    last = [F(0)] * 3
    angles = [F(0), F(0)]
    done = 0
    while done < count and rd.pos < len(data) * 8:
        s = dequantize_float(rd.field(a), a, lo, hi) if rd.field(1) else rd.float()
        widths = [rd.field(x) for x in ww]
        z = rd.field(r)
        if any(w >= 32 for w in widths):
            break
        while z > 0 and done < count:
            i = done
            if kind == 'pos':
                if not rd.field(1):
                    d = [symmetric(rd.field(w), w, s) for w in widths]
                    run = [F(run[k] + d[k]) for k in range(3)]
                out[i] = list(run)
            elif kind == 'posdelta':
                v = previous[i]
                dx, dy, dz = (F(ref[k] - v[k]) for k in range(3))
                sq = F(F(F(dx * dx) + F(dy * dy)) + F(dz * dz))
                if not sq < F(1e-8):
                    d = [symmetric(rd.field(w), w, s) for w in widths]
                    ref = list(v)
                    last = [F(v[k] + d[k]) for k in range(3)]
                out[i] = list(last)
            elif kind == 'nrm':
                d = [symmetric(rd.field(w), w, s) for w in widths]
                angles = [F(angles[0] + d[0]), F(angles[1] + d[1])]
                sp = F(LIBM.sinf(angles[1]))
                out[i] = [F(F(LIBM.cosf(angles[0])) * sp), F(F(LIBM.sinf(angles[0])) * sp), F(LIBM.cosf(angles[1]))]
            else:
                d = [symmetric(rd.field(w), w, s) for w in widths]
                p = previous[i]
                v = [F(p[k] + d[k]) for k in range(3)]
                length = np.sqrt(F(F(F(v[0] * v[0]) + F(v[1] * v[1])) + F(v[2] * v[2])))
                if not length < F(1e-20):
                    v = [F(c / length) for c in v]
                out[i] = v
            done += 1
            z -= 1
    return out, rd.pos


def hexf(vectors):
    return "".join(struct.pack("<fff", *[float(c) for c in v]).hex() for v in vectors) or "-"


def random_blocks(rng, kind, count, widths_max=12, zero_blocks=True):
    blocks = []
    left = count
    fields = 2 if kind == 'nrm' else 3
    while left > 0:
        if zero_blocks and rng.random() < 0.2:
            blocks.append((0, 0.5, [3] * fields, 0, []))
        z = min(left, rng.randint(1, 9))
        widths = [rng.randint(0, widths_max) for _ in range(fields)]
        verts = []
        for _ in range(z):
            if kind == 'pos' and rng.random() < 0.3:
                verts.append(None)
            else:
                verts.append([rng.randint(0, mask(w)) if w else 0 for w in widths])
        flag = rng.randint(0, 1)
        scale = rng.randint(0, 15) if flag else rng.uniform(0.01, 2.0)
        blocks.append((flag, scale, widths, z, verts))
        left -= z
    return blocks


def frames_cases():
    rng = random.Random(48)
    cases = []
    header3 = (4, (4, 4, 4), 4)
    header2 = (4, (4, 4), 4)
    # complete positions: repeat flags, Z = 0 blocks, raw and coded scales
    cases.append(('positions', 'pos', 40, encode('pos', random_blocks(rng, 'pos', 40), header3), None))
    # the first vertex repeated: the origin
    cases.append(('repeat_first', 'pos', 3, encode('pos', [(0, 1.0, [2, 2, 2], 3, [None, [1, 2, 3], None])],
                                                     header3), None))
    # A = 0 with flag 1: the scale is max
    cases.append(('scale_max', 'pos', 2, encode('pos', [(1, 0, [3, 3, 3], 2, [[7, 0, 3], [1, 2, 5]])],
                                                  (0, (4, 4, 4), 4), lo=0.25, hi=0.75), None))
    # relative positions over a previous frame with coincident runs, an
    # equal vertex that is not the last coded one, and a vertex at the origin
    prev = [[F(0), F(0), F(0)], [F(1), F(2), F(3)], [F(1), F(2), F(3)], [F(1), F(2), F(3)],
            [F(4), F(5), F(6)], [F(1), F(2), F(3)], [F(1), F(2), F(3)], [F(-2), F(0.5), F(7)]]
    coded = 0
    refpos = [F(0)] * 3
    for v in prev:
        dx, dy, dz = (F(refpos[k] - v[k]) for k in range(3))
        if not F(F(F(dx * dx) + F(dy * dy)) + F(dz * dz)) < F(1e-8):
            coded += 1
            refpos = v
    verts = [[rng.randint(0, 63) for _ in range(3)] for _ in range(coded)]
    cases.append(('relative', 'posdelta', len(prev),
                  encode('posdelta', [(0, 0.125, [6, 6, 6], len(prev), verts)], header3), prev))
    # complete normals
    cases.append(('normals', 'nrm', 30, encode('nrm', random_blocks(rng, 'nrm', 30), header2), None))
    # relative normals, one sum below 1e-20 kept unnormalised
    nprev = [[F(0), F(0), F(1)], [F(0), F(0), F(0)], [F(0.6), F(0.8), F(0)], [F(1e-21), F(0), F(0)]]
    cases.append(('normal_deltas', 'nrmdelta', 4,
                  encode('nrmdelta', [(0, 0.25, [5, 5, 5], 4, [[3, 17, 30], [0, 0, 0], [9, 1, 31], [0, 0, 0]])],
                         header3), nprev))
    # relative normals with zero widths: the sum is the previous normal
    cases.append(('normal_zero_width', 'nrmdelta', 4,
                  encode('nrmdelta', [(0, 0.25, [0, 0, 0], 4, [[0, 0, 0]] * 4)], header3), nprev))
    return cases


def main():
    if sys.argv[1] == 'frames':
        for name, kind, count, data, prev in frames_cases():
            out, _ = decode(kind, data, count, prev)
            print("case", name, kind, count, data.hex(), hexf(prev or []), hexf(out))
        return
    normals = sys.argv[2] == 'normals'
    rng = random.Random(7 if normals else 11)
    n_verts, n_keys = 12, 4
    data = b""
    frames = []
    bits = Bits()
    chunks = []
    prev = None
    for k in range(n_keys):
        if k == 0:
            kind = 'nrm' if normals else 'pos'
            header = (4, (4, 4), 4) if normals else (4, (4, 4, 4), 4)
        else:
            kind = 'nrmdelta' if normals else 'posdelta'
            header = (4, (4, 4, 4), 4)
        if kind == 'posdelta':
            # every previous vertex differs here, so every vertex is coded
            blocks = [(0, 0.5, [5, 5, 5], n_verts, [[rng.randint(0, 31) for _ in range(3)] for _ in range(n_verts)])]
        else:
            blocks = random_blocks(rng, kind, n_verts, widths_max=6, zero_blocks=False)
        chunk = encode(kind, blocks, header)
        # frames follow each other bit for bit: decode to learn the length
        out, used = decode(kind, chunk, n_verts, prev)
        for i in range(used):
            bits.field((chunk[i // 8] >> (i % 8)) & 1, 1)
        frames.append(out)
        prev = out
        chunks.append(used)
    data = bits.data()
    times = time_track(0, 1, 0, 0, [(1, 0, 0, 0, [])])
    key_times = decode_times(times, n_keys)
    print("frames", data.hex())
    print("times", times.hex())
    print("counts", n_keys, n_verts)
    for k, f in enumerate(frames):
        print("key", k, hexf(f))
    # the blend halfway between keys 1 and 2, and past the last key
    t0, t1 = key_times[1], key_times[2]
    half = F(t0 + F(F(t1 - t0) * F(0.5)))
    u = F(F(half - t0) / F(t1 - t0))
    blend = [[F(a[c] + F(u * F(b[c] - a[c]))) for c in range(3)] for a, b in zip(frames[1], frames[2])]
    print("at", struct.pack("<f", float(half)).hex(), hexf(blend))
    print("at", struct.pack("<f", 5.0).hex(), hexf(frames[-1]))


if __name__ == "__main__":
    main()

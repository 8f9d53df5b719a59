#!/usr/bin/env python3
"""The texel operations of textures recomputed in numpy from their
description, single-precision steps as float32 (each operation rounded, as
the engine builds without contraction).

  texture_ops.py disc N C          the disc environment texture: N*N texels
                                   B G R A, hex
  texture_ops.py lookup W          the bump-map lookup row of W texels, hex
  texture_ops.py bump FORMAT W H   stdin: W*H A8L8 texels (L, A) as hex;
                                   prints level 0 of the bump map in FORMAT
                                   (V8U8, L6V5U5, X8L8V8U8, X8R8G8B8), hex
  texture_ops.py detail B W H      stdin: W*H A8R8G8B8 texels as hex; prints
                                   the detail map of brightness B, hex
"""
import sys

import numpy as np

F = np.float32


def disc(n, c):
    low, high = F(127 - c), F(127 + c)
    last = F(n - 1)
    out = np.zeros((n, n, 4), np.uint8)
    for j in range(n):
        v = F(F(F(j) / last) * F(2)) - F(1)
        for i in range(n):
            u = F(F(F(i) / last) * F(2)) - F(1)
            d = F(F(u * u) + F(v * v))
            value = low
            if d < F(1):
                s = np.sqrt(F(F(1) - d))
                t = min(max(F(F(s * s) * F(255)), F(0)), F(255))
                value = F(F(F(t / F(255)) * F(high - low)) + low)
            out[j, i, :3] = int(value)
    return out.tobytes()


def lookup(w):
    step = F(1.5707963705062866 / (w * 1.149999976158142))
    a = F(0)
    out = bytearray()
    for _ in range(w):
        t = F(0.7853) if a <= F(0.7853) else a
        s = F(np.sin(np.float64(t)))
        c = F(np.cos(np.float64(t)))
        out += bytes([int(F(F(s + F(1)) * F(127))), int(F(F(c + F(1)) * F(127))), 127, 255])
        a = F(a + step)
    return bytes(out)


def tdiv(a, b):
    """Integer division truncating toward zero."""
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b >= 0) else -q


def bump(fmt, w, h, data):
    src = np.frombuffer(data, np.uint8).reshape(h, w, 2).astype(int)
    lum, alpha = src[:, :, 0], src[:, :, 1]
    out = bytearray()
    for y in range(h):
        for x in range(w):
            du = tdiv(int(lum[y, (x - 1) % w]) - int(lum[y, (x + 1) % w]), 2)
            dv = -tdiv(int(lum[(y - 1) % h, x]) - int(lum[(y + 1) % h, x]), 2)
            a = int(alpha[y, x])
            if fmt == "V8U8":
                out += bytes([du & 255, dv & 255])
            elif fmt == "L6V5U5":
                v = (((dv >> 3) & 31) << 5) | ((a >> 2) << 10) | ((du >> 3) & 31)
                out += bytes([v & 255, v >> 8])
            elif fmt == "X8L8V8U8":
                out += bytes([du & 255, dv & 255, a, 0])
            else:
                out += bytes(4)
    return bytes(out)


def detail(b, w, h, data):
    px = np.frombuffer(data, np.uint8).reshape(h, w, 4).astype(int)
    m = min(512, int((2 * px[:, :, :3]).min()))
    lo = F(F(F(1) - F(b)) * F(255))
    rng = F(F(255) - lo)
    out = px.copy()
    for y in range(h):
        for x in range(w):
            for c in range(3):
                q = float(min(2 * px[y, x, c], 255) - m) / float(255 - m)
                out[y, x, c] = int(F(lo + F(rng * F(q)))) & 255
    return out.astype(np.uint8).tobytes()


def main(argv):
    if argv[1:2] == ["disc"]:
        print(disc(int(argv[2]), int(argv[3])).hex())
    elif argv[1:2] == ["lookup"]:
        print(lookup(int(argv[2])).hex())
    elif argv[1:2] == ["bump"]:
        print(bump(argv[2], int(argv[3]), int(argv[4]), bytes.fromhex(sys.stdin.read().strip())).hex())
    elif argv[1:2] == ["detail"]:
        print(detail(float(argv[2]), int(argv[3]), int(argv[4]), bytes.fromhex(sys.stdin.read().strip())).hex())
    else:
        print(__doc__, file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

#!/usr/bin/env python3
"""Reference of the packed 32-bit rotation word: the three sign bits, the
11-bit value k = truncate(sqrt(1 - w) * 2047) and the 18-bit direction index
n = r^2 + p on rows of constant pitch, and the word's decoding.

Every step is rounded to single precision as it is made, so the truncations
land on the same side of their boundaries as the engine's float code.

Input (stdin): one rotation a line, "x y z w" as the hex of each float's
32 bits. Output: one line a rotation, "word x y z w": the word in decimal and
the rotation the word decodes to.
"""
import math
import struct
import sys


def f(v):
    """v rounded to the nearest single-precision value."""
    return struct.unpack("<f", struct.pack("<f", v))[0]


def from_bits(text):
    return struct.unpack("<f", struct.pack("<I", int(text, 16)))[0]


RAD_TO_DEG = f(57.29578)
DEG_TO_RAD = f(0.017453292)
TINY = f(1e-20)
ROWS = 510


def length(v):
    return f(math.sqrt(f(f(f(v[0] * v[0]) + f(v[1] * v[1])) + f(v[2] * v[2]))))


def normalise3(v):
    n = length(v)
    return [f(c / n) for c in v] if n >= TINY else list(v)


def normalise4(q):
    n = f(math.sqrt(f(f(f(f(q[0] * q[0]) + f(q[1] * q[1])) + f(q[2] * q[2])) + f(q[3] * q[3]))))
    if n < TINY:
        return [0.0, 0.0, 0.0, 1.0]
    inv = f(1.0 / n)
    return [f(c * inv) for c in q]


def encode(q):
    q = normalise4(q)
    if q[3] < 0:
        q = [-c for c in q]
    signs = (1 if q[0] < 0 else 0) | (2 if q[1] < 0 else 0) | (4 if q[2] < 0 else 0)
    k = int(f(f(math.sqrt(f(1.0 - q[3]))) * 2047.0)) & 0x7FF
    u = [abs(c) for c in q[:3]]
    n = 0
    if length(u) >= TINY:
        # The direction's polar angles: elevation from the vertical part,
        # turn from the two horizontal parts.
        d = normalise3(normalise3(u))
        pitch = f(abs(f(-math.asin(d[1]))) * RAD_TO_DEG)
        yaw = f(abs(f(math.atan2(d[0], d[2]))) * RAD_TO_DEG)
        r = ROWS - int(f(f(pitch / 90.0) * ROWS))
        p = int(f(f(yaw / 90.0) * f(2 * r)))
        n = r * r + p
    return signs | k << 3 | (n & 0x3FFFF) << 14


def decode(word):
    k = (word >> 3) & 0x7FF
    if k == 0:
        return [0.0, 0.0, 0.0, 1.0]
    kf = f(k / 2047.0)
    w = f(1.0 - f(kf * kf))
    n = word >> 14
    r = math.isqrt(n)
    p = n - r * r
    pitch = f(f((ROWS - r) / ROWS) * 90.0)
    yaw = 0.0 if r == 0 else f(f(p / (2 * r)) * 90.0)
    theta, phi = f(yaw * DEG_TO_RAD), f(pitch * DEG_TO_RAD)
    d = [f(math.cos(phi) * math.sin(theta)), f(math.sin(phi)), f(math.cos(phi) * math.cos(theta))]
    size = length(d)
    if size >= TINY:
        scale = f(f(math.sqrt(f(1.0 - f(w * w)))) / size)
        d = [f(c * scale) for c in d]
    for bit in range(3):
        if word & (1 << bit):
            d[bit] = -d[bit]
    return normalise4(d + [w])


def main():
    out = []
    for line in sys.stdin:
        if not line.strip():
            continue
        q = [from_bits(t) for t in line.split()]
        word = encode(q)
        out.append("%d %s" % (word, " ".join("%.9g" % c for c in decode(word))))
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()

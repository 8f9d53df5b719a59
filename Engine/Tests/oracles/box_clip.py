#!/usr/bin/env python3
"""Where a segment enters a box, in float32 (numpy), written from the
description of the clip alone: outcodes x below 4, above 8; y below 2,
above 1; z below 16, above 32. Either end inside: the start. A shared bit:
no hit. Otherwise, for each face whose bit the two outcodes do not share, in
the order x min, x max, y min, y max, z min, z max, t = (face - o) / (f - o)
on that axis; the point is a candidate when its other two coordinates lie in
the box (edges included) and t is below the best so far (starting at 2).

Reads lines of 12 numbers (o, f, box minimum, box maximum), optionally
followed by a placement "q qx qy qz qw tx ty tz": then o and f are world
points, brought into the box's space by the inverse placement and the hit
taken back to the world. Prints "x y z" (repr of float32) or "none"."""
import sys

import numpy as np

f32 = np.float32


def outcode(p, lo, hi):
    code = 0
    if p[0] < lo[0]: code |= 4
    if p[0] > hi[0]: code |= 8
    if p[1] < lo[1]: code |= 2
    if p[1] > hi[1]: code |= 1
    if p[2] < lo[2]: code |= 16
    if p[2] > hi[2]: code |= 32
    return code


def clip(o, f, lo, hi):
    co, cf = outcode(o, lo, hi), outcode(f, lo, hi)
    if co == 0 or cf == 0:
        return o
    if co & cf:
        return None
    crossed = co ^ cf
    d = (f - o).astype(f32)
    best, hit = f32(2), None
    for axis, plane, bit in ((0, lo[0], 4), (0, hi[0], 8), (1, lo[1], 2), (1, hi[1], 1), (2, lo[2], 16),
                             (2, hi[2], 32)):
        if not crossed & bit:
            continue
        t = f32((plane - o[axis]) / d[axis])
        p = (o + d * t).astype(f32)
        inside = all(lo[a] <= p[a] <= hi[a] for a in range(3) if a != axis)
        if inside and t < best:
            best, hit = t, p
    return hit


def rotate(q, v):
    # t = 2 (u x v); v + w t + u x t, u the vector part
    u, w = q[:3], q[3]
    t = (np.cross(u, v).astype(f32) * f32(2)).astype(f32)
    return (v + t * w + np.cross(u, t).astype(f32)).astype(f32)


for line in sys.stdin:
    words = line.split()
    if not words:
        continue
    numbers = [f32(w) for w in words[:12]]
    o, f, lo, hi = (np.array(numbers[i:i + 3], dtype=f32) for i in (0, 3, 6, 9))
    placed = len(words) > 12
    if placed:
        q = np.array([f32(w) for w in words[13:17]], dtype=f32)
        t = np.array([f32(w) for w in words[17:20]], dtype=f32)
        inverse = q * np.array([-1, -1, -1, 1], dtype=f32)
        o, f = rotate(inverse, (o - t).astype(f32)), rotate(inverse, (f - t).astype(f32))
    hit = clip(o, f, lo, hi)
    if hit is not None and placed:
        hit = (rotate(q, hit) + t).astype(f32)
    print("none" if hit is None else " ".join(repr(float(c)) for c in hit))

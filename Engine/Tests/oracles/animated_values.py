#!/usr/bin/env python3
"""Keyed animated values evaluated in single precision with numpy, written
independently of the engine's code from the rules of keyed evaluation
and the per-type arithmetic (docs/ANIMATION.md), as a test oracle.

Input on stdin, one request per line:

  TYPE TIME CONTRIBUTION ADDITIVE N  (KEYTIME MODE VALUE...) x N

TYPE is float, int, bool, vec3, color, polar, quat or xform (a placement:
rotation x y z w, then translation x y z). MODE is the key's tangent
mode (0 unknown, 1 stepped, 2 knot, 3 smooth, 4 flat). Each key's
reciprocal is 1 / (next time - time) when that gap is above 0.0001, else
0; the last key's is 1.

Output, one line per request: the field written (the value, or the
additive value when ADDITIVE is 1) and then the contribution reported
("%.9g" each; a placement reports its two contributions).

Rules: no key gives the type's empty result (rotations: the identity in
the additive field) with contribution 0. Before the first key or with one
key: the first key; from the last key on: the last key. Otherwise a binary
search finds the segment [lo, hi]; t = (time - t_lo) * recip_lo; both knots:
interpolate; lo stepped: hold lo; else a Catmull-Rom segment through
p0, A, B, p3 with p0 = B (lo flat), the key before lo (smooth; A when lo is
the first), else interpolate(B, A, 2); p3 = A (hi flat), the key after hi
(smooth; B when hi is the last), else interpolate(A, B, 2). An additive
result of float, vec3, quat or xform is scaled by a contribution below
0.99999 (rotations by a slerp from the identity).
"""
import sys

import numpy as np

F = np.float32
ONE = F(1)
HALF = F(0.5)
IDENTITY = np.array([0, 0, 0, 1], dtype=F)
SIZES = {"float": 1, "int": 1, "bool": 1, "vec3": 3, "color": 4, "polar": 3, "quat": 4, "xform": 7}


def slerp(a, b, t):
    t = F(t)
    b = b.copy()
    d = F(F(F(F(a[0] * b[0]) + F(a[1] * b[1])) + F(a[2] * b[2])) + F(a[3] * b[3]))
    if d < 0:
        b, d = -b, -d
    if F(ONE - d) > F(1e-6):
        theta = F(np.arccos(d))
        s = F(np.sin(theta))
        wa = F(np.sin(F((ONE - t) * theta))) / s
        wb = F(np.sin(F(t * theta))) / s
    else:
        wa, wb = F(ONE - t), t
    return (F(wa) * a + F(wb) * b).astype(F)


def normalise(q):
    length = F(np.sqrt(F(F(F(q[0] * q[0]) + F(q[1] * q[1])) + F(q[2] * q[2])) + F(q[3] * q[3])))
    if length < F(1e-20):
        return IDENTITY.copy()
    return (q * F(ONE / length)).astype(F)


def quat_spline(p0, p1, p2, p3, t):
    t = F(min(max(t, 0.0), 1.0))
    q01 = slerp(p0, p1, F(t + ONE))
    q12 = slerp(p1, p2, t)
    q23 = slerp(p2, p3, F(t - ONE))
    q012 = slerp(q01, q12, F(F(t + ONE) / F(2)))
    q123 = slerp(q12, q23, F(t / F(2)))
    return normalise(slerp(q012, q123, t))


def coefficients(p0, p1, p2, p3):
    c0 = F(F(F(F(-0.5) * p0) + F(F(1.5) * p1)) - F(F(1.5) * p2)) + F(HALF * p3)
    c1 = F(F(p0 - F(F(2.5) * p1)) + F(F(2) * p2)) - F(HALF * p3)
    c2 = F(F(F(-0.5) * p0) + F(HALF * p2))
    return c0, c1, c2, F(p1)


def cubic(c, t):
    c0, c1, c2, c3 = c
    return F(c3 + F(t * F(c2 + F(t * F(c1 + F(t * c0))))))


def lerp(a, b, t):
    return (a + (b - a) * F(t)).astype(F)


def interpolate(kind, a, b, t):
    t = F(t)
    if kind == "int":
        return np.array([np.trunc(F(F(b[0] - a[0]) * t)) + a[0]], dtype=F)
    if kind == "bool":
        return b.copy() if t >= HALF else a.copy()
    if kind == "quat":
        return slerp(a, b, t)
    if kind == "xform":
        return np.concatenate([slerp(a[:4], b[:4], t), lerp(a[4:], b[4:], t)])
    return lerp(a, b, t)


def spline(kind, p0, p1, p2, p3, t):
    t = F(min(max(t, 0.0), 1.0))
    if kind == "quat":
        return quat_spline(p0, p1, p2, p3, t)
    if kind == "xform":
        return np.concatenate([quat_spline(p0[:4], p1[:4], p2[:4], p3[:4], t),
                               spline("vec3", p0[4:], p1[4:], p2[4:], p3[4:], t)])
    out = []
    for i in range(len(p1)):
        c = coefficients(p0[i], p1[i], p2[i], p3[i])
        if kind == "int":
            c = tuple(F(np.trunc(x)) for x in c)
            out.append(np.trunc(cubic(c, t)))
        elif kind == "bool":
            c = tuple(F(1) if x != 0 else F(0) for x in c)
            out.append(F(1) if cubic(c, t) != 0 else F(0))
        else:
            out.append(cubic(c, t))
    return np.array(out, dtype=F)


def empty(kind, additive):
    if kind == "quat":
        return IDENTITY.copy() if additive else np.zeros(4, dtype=F)
    if kind == "xform":
        return np.concatenate([IDENTITY if additive else np.zeros(4, dtype=F), np.zeros(3, dtype=F)])
    return np.zeros(SIZES[kind], dtype=F)


def scale_additive(kind, v, c):
    if c >= F(0.99999):
        return v
    if kind in ("float", "vec3"):
        return (v * c).astype(F)
    if kind == "quat":
        return slerp(IDENTITY, v, c)
    if kind == "xform":
        return np.concatenate([slerp(IDENTITY, v[:4], c), (v[4:] * c).astype(F)])
    return v


def evaluate(kind, keys, time):
    n = len(keys)
    times = [k[0] for k in keys]
    recips = []
    for i in range(n):
        if i + 1 < n:
            gap = F(times[i + 1] - times[i])
            recips.append(F(ONE / gap) if gap > F(0.0001) else F(0))
        else:
            recips.append(ONE)
    if n == 1 or time < times[0]:
        return keys[0][2]
    if time >= times[-1]:
        return keys[-1][2]
    lo, hi = 0, n - 1
    while True:
        mid = (lo + hi) // 2
        if time >= times[mid]:
            lo = mid
        else:
            hi = mid
        if hi - lo <= 1:
            break
    a, b = keys[lo][2], keys[hi][2]
    ma, mb = keys[lo][1], keys[hi][1]
    t = F(F(time - times[lo]) * recips[lo])
    if ma == 2 and mb == 2:
        return interpolate(kind, a, b, t)
    if ma == 1:
        return a
    p0 = b if ma == 4 else (keys[lo - 1][2] if lo >= 1 else a) if ma == 3 else interpolate(kind, b, a, 2.0)
    p3 = a if mb == 4 else (keys[hi + 1][2] if hi + 1 < n else b) if mb == 3 else interpolate(kind, a, b, 2.0)
    return spline(kind, p0, a, b, p3, t)


def answer(fields):
    kind = fields[0]
    time, contribution, additive, n = F(fields[1]), F(fields[2]), fields[3] == "1", int(fields[4])
    size = SIZES[kind]
    keys, pos = [], 5
    for _ in range(n):
        values = np.array([float(x) for x in fields[pos + 2:pos + 2 + size]], dtype=F)
        keys.append((F(fields[pos]), int(fields[pos + 1]), values))
        pos += 2 + size
    contributions = 2 if kind == "xform" else 1
    if n == 0:
        return list(empty(kind, additive)) + [0.0] * contributions
    v = evaluate(kind, keys, time)
    if additive:
        return list(scale_additive(kind, v, contribution)) + [0.0] * contributions
    return list(v) + [contribution] * contributions


def main():
    out = []
    for line in sys.stdin:
        fields = line.split()
        if fields:
            out.append(" ".join("%.9g" % float(x) for x in answer(fields)))
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()

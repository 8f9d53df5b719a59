#!/usr/bin/env python3
"""Reference of the agent mover's per-frame step in single precision
(numpy float32), written from the behaviour's description: the blend of a
mixed record onto a base, the relative velocity integrated in the node's
frame, the take-over of an outside move, and the overlay that is written
but not kept.

Input (stdin), JSON: {"node": [[x, y, z, w], [x, y, z]], "dt": seconds,
"frames": n, "relative": rec|null, "absolute": rec|null, "overlay": rec|null}
with rec = {"A": [[x, y, z, w], [x, y, z]], "D": [[...], [...]],
"wt": w, "wr": w}. The mover starts with identity transforms; the node is
moved by nobody else.

Output: one line per frame: the node's local rotation (4) and position (3).
"""
import json
import sys

import numpy as np

F = np.float32


def q(v):
    return np.array(v, dtype=F)


def mul(a, b):
    ax, ay, az, aw = a
    bx, by, bz, bw = b
    return q([aw * bx + ax * bw + ay * bz - az * by, aw * by + ay * bw + az * bx - ax * bz,
              aw * bz + az * bw + ax * by - ay * bx, aw * bw - ax * bx - ay * by - az * bz])


def rotate(r, v):
    u = r[:3]
    t = np.cross(u, v).astype(F) * F(2)
    return (v + t * r[3] + np.cross(u, t)).astype(F)


def slerp(a, b, t):
    t = F(t)
    d = F(np.dot(a, b))
    if d < 0:
        b, d = -b, -d
    if F(1) - d > F(1e-6):
        theta = F(np.arccos(d))
        s = F(np.sin(theta))
        wa, wb = F(np.sin((F(1) - t) * theta)) / s, F(np.sin(t * theta)) / s
    else:
        wa, wb = F(1) - t, t
    return (wa * a + wb * b).astype(F)


def mixed(rec):
    if rec is None:
        return {"A": (q([0, 0, 0, 0]), q([0, 0, 0])), "D": (q([0, 0, 0, 1]), q([0, 0, 0])), "wt": F(0), "wr": F(0)}
    return {"A": (q(rec["A"][0]), q(rec["A"][1])), "D": (q(rec["D"][0]), q(rec["D"][1])),
            "wt": F(rec["wt"]), "wr": F(rec["wr"])}


def blend(base, rec):
    br, bt = base
    ar, at = rec["A"]
    dr, dt = rec["D"]
    t = (bt + (at - bt) * rec["wt"]).astype(F)
    r = slerp(br, ar, rec["wr"])
    t = (t + rotate(r, dt)).astype(F)
    return mul(r, dr), t


def main():
    case = json.load(sys.stdin)
    node = (q(case["node"][0]), q(case["node"][1]))
    dt = F(case["dt"])
    identity = (q([0, 0, 0, 1]), q([0, 0, 0]))
    base, last = identity, identity
    for _ in range(case["frames"]):
        if case["relative"] is not None:
            velocity = blend(identity, mixed(case["relative"]))
            step = rotate(node[0], velocity[1]) * dt
            base = (base[0], (base[1] + step).astype(F))
        moved = node[1] - last[1]
        distance = F(np.dot(moved, moved))
        if not np.array_equal(node[0], last[0]) or not distance < F(1e-8):
            base = node
        base = blend(base, mixed(case["absolute"]))
        written = blend(base, mixed(case["overlay"]))
        node = last = written
        print(" ".join("%.9g" % v for v in list(written[0]) + list(written[1])))


if __name__ == "__main__":
    main()

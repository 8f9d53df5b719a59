#!/usr/bin/env python3
"""Skeleton files (".skl") written with the independent meta-stream writer
(metastream.py) from the stored layout of a skeleton: [block] the entry
count (i32), then per entry its members in order, the bone length left
out: joint and parent names (Symbol), parent index (i32), local position
(3 f32), local rotation (4 f32), [block] rest transform (rotation, then
translation), three translation scales (3 f32 each), [block] group
membership map (count, then String key and f32 value), [block]
constraints ([bone type i32], [block] hinge axis... see below), flags (i32).
Bracketed blocks follow the registry's blocked types; version CRCs come
from registry_oracle.py.

  skeleton_stream.py CASE    prints the stream in hex
  skeleton_stream.py write-corpus FOLDER

CASE: child-first, empty, zero-pos, unit-scale, bad-parent, cycle, many.
"""
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import metastream as ms  # noqa: E402
import registry_oracle as ro  # noqa: E402

PI = struct.unpack("<f", struct.pack("<f", 3.14159274))[0]
MEMO = {}


def crc(name):
    return ro.version(name, MEMO)


def entry(name, parent_name, parent, pos, quat=(0, 0, 0, 1), scale=(1, 1, 1), groups=(), flags=0):
    return dict(name=name, parent_name=parent_name, parent=parent, pos=pos, quat=quat, scale=scale,
                groups=groups, flags=flags)


def write_entry(w, e):
    w.add_version("class Skeleton::Entry", crc("Skeleton::Entry"))
    w.symbol(e["name"])
    w.symbol(e["parent_name"])
    w.scalar("i", e["parent"])
    w.add_version("class Vector3", crc("Vector3"))
    w.add_version("class Quaternion", crc("Quaternion"))
    w.raw(struct.pack("<3f", *e["pos"]))
    w.raw(struct.pack("<4f", *e["quat"]))
    w.add_version("class Transform", crc("Transform"))
    w.begin_block()
    w.raw(struct.pack("<4f3f", 0, 0, 0, 1, 0, 0, 0))  # overwritten at run time
    w.end_block()
    w.raw(struct.pack("<3f", 1, 1, 1))
    w.raw(struct.pack("<3f", 1, 1, 1))
    w.raw(struct.pack("<3f", *e["scale"]))
    w.add_version("class Map<class String,float,struct std::less<class String> >",
                  crc("Map<String,float,less<String>>"))
    w.begin_block()
    w.scalar("i", len(e["groups"]))
    for key, value in sorted(e["groups"]):
        w.begin_block()
        w.string(key)
        w.end_block()
        w.scalar("f", value)
    w.end_block()
    w.add_version("class BoneContraints", crc("BoneContraints"))
    w.begin_block()
    w.scalar("i", 1)
    w.raw(struct.pack("<3f", 0, 1, 0))
    w.add_version("class SArray<class TRange<float>,3>", crc("SArray<TRange<float>,3>"))
    w.begin_block()
    for _ in range(3):
        w.add_version("class TRange<float>", crc("TRange<float>"))
        w.raw(struct.pack("<2f", -PI, PI))
    w.end_block()
    w.end_block()
    w.add_version("class Flags", crc("Flags"))
    w.scalar("i", e["flags"])


def write(entries):
    w = ms.Writer()
    w.add_version("class Skeleton", crc("Skeleton"))
    w.add_version("class DCArray<class Skeleton::Entry>", crc("DCArray<Skeleton::Entry>"))
    w.begin_block()
    w.scalar("i", len(entries))
    for e in entries:
        write_entry(w, e)
    w.end_block()
    return w.stream()


ROBOT = [entry("root", "", -1, (0, 0, 0)), entry("body", "root", 0, (0, 1, 0)),
         entry("arm", "body", 1, (0.5, 0.5, 0), scale=(2, 1, 1))]
CASES = {
    "robot": ROBOT,
    "child-first": [entry("arm", "body", 2, (1, 0, 0), quat=(0, 0.6, 0, 0.8)),
                    entry("root", "", -1, (0, 0, 1)), entry("body", "root", 1, (0, 2, 0), quat=(0.6, 0, 0, 0.8))],
    "empty": [],
    "zero-pos": [entry("root", "", -1, (0, 0, 0), scale=(2, 3, 4))],
    "unit-scale": [entry("root", "", -1, (1, 2, 3))],
    "bad-parent": [entry("root", "", -1, (0, 1, 0)), entry("lost", "x", 7, (1, 0, 0))],
    "cycle": [entry("a", "b", 1, (1, 0, 0)), entry("b", "a", 0, (0, 1, 0)), entry("c", "a", 0, (0, 0, 1))],
    "many": [entry("j%d" % i, "", i - 1, (0, 0.1, 0)) for i in range(513)],
}


def qmul(a, b):
    import numpy as np
    ax, ay, az, aw = a
    bx, by, bz, bw = b
    return np.array([aw * bx + ax * bw + ay * bz - az * by, aw * by - ax * bz + ay * bw + az * bx,
                     aw * bz + ax * by - ay * bx + az * bw, aw * bw - ax * bx - ay * by - az * bz])


def rotate(q, v):
    import numpy as np
    x, y, z, w = q
    m = np.array([[1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w)],
                  [2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w)],
                  [2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y)]])
    return m @ np.asarray(v, dtype=float)


def expect(entries):
    """Per entry: rest rotation, rest translation, bone length, homogeneous
    rotation, by numpy from the file's hierarchy (well-formed parents only)."""
    import numpy as np
    world = {}

    def solve(i):
        if i in world:
            return world[i]
        e = entries[i]
        if e["parent"] < 0:
            world[i] = (np.array(e["quat"], float), np.array(e["pos"], float))
        else:
            pq, pp = solve(e["parent"])
            world[i] = (qmul(pq, e["quat"]), pp + rotate(pq, e["pos"]))
        return world[i]

    out = []
    for i, e in enumerate(entries):
        q, p = solve(i)
        if e["parent"] < 0:
            d = p.copy()
        else:
            pq, pp = solve(e["parent"])
            d = rotate(pq * np.array([-1, -1, -1, 1]), p - pp)
        if np.linalg.norm(d) >= 1e-20:
            d = d / np.linalg.norm(d)
        h = d / np.array(e["scale"], float)
        if np.linalg.norm(h) >= 1e-20:
            h = h / np.linalg.norm(h)
        hq = np.array([0, 0, 0, 1.0])
        c = float(h @ d)
        if c < 1.0:
            angle = np.arccos(np.clip(c, -1, 1))
            axis = np.cross(h, d)
            if np.linalg.norm(axis) >= 1e-20:
                axis = axis / np.linalg.norm(axis)
            hq = np.append(axis * np.sin(angle / 2), np.cos(angle / 2))
            n = np.linalg.norm(hq)
            hq = hq / n if n >= 1e-20 else np.array([0, 0, 0, 1.0])
        out.append(list(q) + list(p) + [float(np.linalg.norm(e["pos"]))] + list(hq))
    return out


def main(argv):
    if argv[1:2] == ["expect"]:
        for row in expect(CASES[argv[2]]):
            print(" ".join("%.9g" % v for v in row))
        return 0
    if argv[1:2] == ["write-corpus"]:
        for name, entries in CASES.items():
            with open(os.path.join(argv[2], "skl-" + name), "wb") as f:
                f.write(write(entries))
        return 0
    sys.stdout.write(write(CASES[argv[1]]).hex())
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

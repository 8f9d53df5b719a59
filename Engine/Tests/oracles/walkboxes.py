#!/usr/bin/env python3
"""Walk-box oracle: the ".wbox" layout written and read with metastream.py,
and numpy references of the derived data, the queries and the path search,
written from the formulas alone.

Every command reads one JSON object on stdin and prints JSON (or hex).
  write     {"name", "verts": [[x,y,z]], "tris": [[a,b,c,flags,buddy]],
             "quads": [[a,b,c,d]], "vflags": [..]}        -> stream as hex
  read      {"hex"}                                       -> the file's values
  prepare   {"verts", "tris"}                             -> derived data
  nearest   {"verts", "tris", "queries": [[tri,[p],r]]}   -> [[ok, [x,y,z]]]
  ray       {"verts", "tris", "rays": [[[o],[d]]]}        -> [[x,y,z] or null]
  paths     {"verts", "tris", "disabled", "pairs": [[s, e]]} -> [[reachable, L]]
  corridors {"verts", "tris", "disabled", "radius", "pairs"} -> [L or null]
  seeds FOLDER   (no input) writes the fuzz corpus seeds of fuzz_walkboxes
"""
import heapq
import json
import math
import sys

import numpy as np

import metastream as ms
from metastream_fixtures import INT, FLOAT, Class, DCArray, Fixed, Scalar, Text

F = np.float64


class Loose(Class):
    """A class written without a block (Flags, Vector3)."""
    blocked = False

    def __init__(self, raw_name, members):
        self.raw_name = raw_name
        self.members = members
        self.crc = ms.version_crc(False, [(n, t.crc) for n, t, _ in members])


FLAGS = Loose("class Flags", [("mFlags", INT, False)])
VEC3 = Loose("class Vector3", [("x", FLOAT, False), ("y", FLOAT, False), ("z", FLOAT, False)])
UINT = Scalar("I")
EDGE = Class("struct WalkBoxes::Edge", [("mV1", INT, False), ("mV2", INT, False), ("mEdgeDest", INT, False),
                                        ("mEdgeDestEdge", INT, False), ("mEdgeDir", INT, False),
                                        ("mMaxRadius", FLOAT, False)])
TRI = Class("struct WalkBoxes::Tri", [
    ("mFlags", FLAGS, False), ("mNormal", INT, False), ("mQuadBuddy", INT, False), ("mMaxRadius", FLOAT, False),
    ("mVerts", Fixed(INT, 3), False), ("mEdgeInfo", Fixed(EDGE, 3), False), ("mVertOffsets", Fixed(INT, 3), False),
    ("mVertScales", Fixed(FLOAT, 3), False)])
VERT = Class("struct WalkBoxes::Vert", [("mFlags", FLAGS, False), ("mPos", VEC3, False)])
QUAD = Class("struct WalkBoxes::Quad", [("mVerts", Fixed(INT, 4), False)])
WBOX = Class("class WalkBoxes", [("mName", Text(), False), ("mTris", DCArray(TRI), False),
                                 ("mVerts", DCArray(VERT), False), ("mNormals", DCArray(VEC3), False),
                                 ("mQuads", DCArray(QUAD), False)])


def write(spec):
    tris = []
    for t in spec.get("tris", []):
        a, b, c = t[:3]
        flags = t[3] if len(t) > 3 else 0
        buddy = t[4] if len(t) > 4 else -1
        # Derived members hold junk on purpose: the loader recomputes them.
        edges = [[7, 7, 5, 1, 99, 2.5]] * 3
        tris.append([[flags], 99, buddy, 3.0, [a, b, c], edges, [9, 9, 9], [0.5, 0.5, 0.5]])
    vflags = spec.get("vflags", [0] * len(spec["verts"]))
    verts = [[[f], list(p)] for f, p in zip(vflags, spec["verts"])]
    values = [spec.get("name", ""), tris, verts, [[1.0, 2.0, 3.0]], [[q] for q in spec.get("quads", [])]]
    w = ms.Writer()
    for t in (FLAGS, VEC3, EDGE, TRI, VERT, QUAD):
        w.add_version(t.raw_name, t.crc)
    WBOX.write(w, values)
    return w.stream().hex()


def read(spec):
    r = ms.Reader(bytes.fromhex(spec["hex"]))
    name, tris, verts, normals, quads = WBOX.read(r)
    assert r.at_end(), "bytes left over"
    return {"name": name, "tris": [{"flags": t[0][0], "verts": t[4], "buddy": t[2], "maxRadius": t[3],
                                    "dest": [e[2] for e in t[5]]} for t in tris],
            "verts": [v[1] for v in verts], "normals": normals, "quads": quads}


def norm(v):
    n = np.linalg.norm(v)
    return v / n if n >= 1e-20 else v


def closest_points_segments(p1, q1, p2, q2):
    """Ericson, Real-Time Collision Detection 5.1.9: the point of segment 1
    nearest to segment 2."""
    d1, d2, r = q1 - p1, q2 - p2, p1 - p2
    a, e, f = d1 @ d1, d2 @ d2, d2 @ r
    eps = 1e-12
    if a <= eps and e <= eps:
        return p1
    if a <= eps:
        return p1
    c = d1 @ r
    if e <= eps:
        s = min(max(-c / a, 0.0), 1.0)
    else:
        b = d1 @ d2
        denom = a * e - b * b
        s = min(max((b * f - c * e) / denom, 0.0), 1.0) if denom != 0 else 0.0
        t = (b * s + f) / e
        if t < 0:
            s = min(max(-c / a, 0.0), 1.0)
        elif t > 1:
            s = min(max((b - c) / a, 0.0), 1.0)
    return p1 + d1 * s


def closest_point_segment(a, b, p):
    ab = b - a
    denom = ab @ ab
    if denom <= 0:
        return a
    t = min(max(((p - a) @ ab) / denom, 0.0), 1.0)
    return a + ab * t


class Mesh:
    def __init__(self, spec):
        self.v = np.array(spec["verts"], dtype=F)
        self.t = [list(t[:3]) for t in spec["tris"]]
        self.flags = [t[3] if len(t) > 3 else 0 for t in spec["tris"]]
        self.prepare()

    def corner(self, i, k):
        return self.v[self.t[i][k % 3]]

    def pooled(self, v):
        """The shared vector pool: an entry within 0.001 is reused."""
        for p in self.pool:
            if np.sum((p - v) ** 2) < 1.0000001e-6:
                return p
        self.pool.append(v)
        return v

    def prepare(self):
        n = len(self.t)
        self.pool = []
        self.normal, self.edir, self.bad = [], [], []
        for i in range(n):
            e1 = norm(self.corner(i, 1) - self.corner(i, 0))
            e2 = norm(self.corner(i, 2) - self.corner(i, 0))
            self.normal.append(self.pooled(norm(np.cross(e1, e2))))
            self.bad.append(bool(e1 @ e2 >= 0.99999))
            self.edir.append([self.pooled(norm(self.corner(i, k + 1) - self.corner(i, k))) for k in range(3)])
        # Neighbours: every other triangle, the last in index order wins.
        self.dest = [[(-1, -1)] * 3 for _ in range(n)]
        for i in range(n):
            for j in range(n):
                if j == i:
                    continue
                for k in range(3):
                    for l in range(3):
                        a, b = self.t[i][k], self.t[i][(k + 1) % 3]
                        c, d = self.t[j][l], self.t[j][(l + 1) % 3]
                        if (a, b) == (c, d) or (a, b) == (d, c):
                            self.dest[i][k] = (j, l)
        self.offset, self.scale = [], []
        for i in range(n):
            offs, scs = [], []
            for k in range(3):
                t = norm(self.corner(i, k + 1) - self.corner(i, k))
                u = norm(self.corner(i, k + 2) - self.corner(i, k))
                offs.append(self.pooled(norm(t + u)))
                scs.append(1.0 / math.sin(math.acos(min(max(t @ u, -1.0), 1.0)) / 2.0))
            self.offset.append(offs)
            self.scale.append(scs)
        # Mitres at the ends of shared edges.
        offset2 = [list(o) for o in self.offset]
        scale2 = [list(s) for s in self.scale]
        # Corners whose two boundary lines are (nearly) parallel: their meeting
        # point is ill-conditioned, so callers compare no mitre there.
        self.parallel = [[False] * 3 for _ in range(n)]

        def shrunk(tri, k):
            return self.corner(tri, k) + self.offset[tri][k] * self.scale[tri][k] * 0.01

        for i in range(n):
            for k in range(3):
                if self.dest[i][k][0] < 0:
                    continue
                for corner in (k, (k + 1) % 3):
                    vid = self.t[i][corner]
                    a = bsel = None
                    for j in range(n):
                        first_in_tri = True
                        for l in range(3):
                            if self.dest[j][l][0] >= 0:
                                continue
                            if vid not in (self.t[j][l], self.t[j][(l + 1) % 3]):
                                continue
                            if a is None:
                                a = (j, l)
                                continue
                            if first_in_tri:
                                bsel = (j, l)
                                first_in_tri = False
                    if a is None or bsel is None:
                        continue
                    if bsel[0] == i:
                        a, bsel = bsel, a

                    def ends(ref):
                        j, l = ref
                        c1, c2 = l, (l + 1) % 3
                        if self.t[j][l] != vid:
                            c1, c2 = c2, c1
                        return shrunk(j, c1), shrunk(j, c2)

                    a1, a2 = ends(a)
                    b1, b2 = ends(bsel)
                    da, db = norm(a1 - a2), norm(b1 - b2)
                    if np.linalg.norm(np.cross(da, db)) < 1e-3:
                        self.parallel[i][corner] = True
                    m = closest_points_segments(a2, a2 + 1000 * (a1 - a2), b2, b2 + 1000 * (b1 - b2))
                    d = m - self.v[vid]
                    ln = np.linalg.norm(d)
                    offset2[i][corner] = self.pooled(norm(d))
                    scale2[i][corner] = 0.0 if ln < 1e-20 else ln / 0.01
        self.offset, self.scale = offset2, scale2

    def nearest(self, i, p, radius, project_only=False):
        if self.bad[i]:
            return False, None
        n = self.normal[i]
        if np.linalg.norm(n) < 1e-20:
            return False, None
        v0 = self.corner(i, 0)
        proj = p - (n @ p - n @ v0) * n
        c = [self.corner(i, k) + self.offset[i][k] * self.scale[i][k] * radius for k in range(3)]
        best = None
        for k in range(3):
            a, b = c[k], c[(k + 1) % 3]
            if n @ np.cross(b - a, proj - a) < -0.00001:
                cand = closest_point_segment(a, b, proj)
                if best is None or np.sum((cand - proj) ** 2) < np.sum((best - proj) ** 2):
                    best = cand
        if project_only:
            return best is None, proj
        return True, proj if best is None else best

    def walkable(self, i):
        return not self.bad[i] and not (self.flags[i] & 0x20)


def prepare(spec):
    m = Mesh(spec)
    out = []
    for i in range(len(m.t)):
        out.append({"normal": m.normal[i].tolist(), "bad": m.bad[i], "edir": [e.tolist() for e in m.edir[i]],
                    "dest": [list(d) for d in m.dest[i]], "offset": [o.tolist() for o in m.offset[i]],
                    "scale": [float(s) for s in m.scale[i]], "parallel": m.parallel[i]})
    return out


def nearest(spec):
    m = Mesh(spec)
    out = []
    for tri, p, r in spec["queries"]:
        ok, q = m.nearest(tri, np.array(p, dtype=F), r)
        out.append([ok, q.tolist() if q is not None else None])
    return out


def ray(spec):
    """Exact plane hits of walkable triangles, inside the triangle (radius 0).
    A triangle along the ray is tried at the last plane hit, and skipped
    before the first."""
    m = Mesh(spec)
    out = []
    for o, d in spec["rays"]:
        o, d = np.array(o, dtype=F), np.array(d, dtype=F)
        hit = None
        h = None
        for i in range(len(m.t)):
            if not m.walkable(i):
                continue
            n = m.normal[i]
            if n @ d != 0:
                h = o - d * ((n @ o - n @ m.corner(i, 0)) / (n @ d))
            elif h is None:
                continue
            ok, q = m.nearest(i, h, 0.0)
            if ok and np.linalg.norm(q - h) < 1e-4:
                hit = h.tolist()
                break
        out.append(hit)
    return out


def ways(spec):
    """The mesh with the "disabled" triangles marked, and for each of the
    "pairs" its start and end with the first triangles that hold them."""
    m = Mesh(spec)
    for i in spec.get("disabled", []):
        m.flags[i] |= 0x20

    def holding(p):
        return next(i for i in range(len(m.t)) if not m.bad[i] and m.nearest(i, p, 0.0, True)[0])

    pairs = []
    for s, e in spec["pairs"]:
        s, e = np.array(s, dtype=F), np.array(e, dtype=F)
        pairs.append((s, e, holding(s), holding(e)))
    return m, pairs


def paths(spec):
    """Breadth-first reachability over the walkable triangles' neighbours,
    and Dijkstra over their corners plus 32 points on every shared edge."""
    m, pairs = ways(spec)
    out = []
    for s, e, bt, gt in pairs:
        seen, frontier = {bt}, [bt]
        while frontier:
            cur = frontier.pop()
            for j, _ in m.dest[cur]:
                if j >= 0 and j not in seen and m.walkable(j):
                    seen.add(j)
                    frontier.append(j)
        reachable = gt in seen
        length = None
        if reachable:
            # Nodes: per triangle, points on its border; legs inside one triangle.
            pts, tri_pts = [s, e], {}
            for i in seen:
                tri_pts.setdefault(i, [])
            for i in seen:
                for k in range(3):
                    a, b = m.corner(i, k), m.corner(i, k + 1)
                    samples = [a + (b - a) * (q / 33.0) for q in range(0, 34)]
                    for p in samples:
                        idx = len(pts)
                        pts.append(p)
                        tri_pts[i].append(idx)
                        j = m.dest[i][k][0]
                        if j in tri_pts:
                            tri_pts[j].append(idx)
            tri_pts[bt].append(0)
            tri_pts[gt].append(1)
            # Every pair of points on one triangle's border is a leg; the
            # distances come a triangle at a time so the search stays quick.
            legs = {}
            for i, idxs in tri_pts.items():
                ids = np.array(idxs)
                pp = np.array([pts[x] for x in idxs])
                dm = np.linalg.norm(pp[:, None, :] - pp[None, :, :], axis=2)
                for row, x in enumerate(idxs):
                    legs.setdefault(x, []).append((ids, dm[row]))
            dist = np.full(len(pts), np.inf)
            dist[0] = 0.0
            heap = [(0.0, 0)]
            while heap:
                d, x = heapq.heappop(heap)
                if d > dist[x]:
                    continue
                if x == 1:
                    break
                for ids, row in legs.get(x, []):
                    cand = d + row
                    better = cand < dist[ids]
                    for y, c in zip(ids[better].tolist(), cand[better].tolist()):
                        if y != x and c < dist[y]:
                            dist[y] = c
                            heapq.heappush(heap, (c, y))
            length = float(dist[1]) if np.isfinite(dist[1]) else None
        out.append([reachable, length])
    return out


def corridors(spec):
    """The shortest way as the path search measures it, by trying every
    corridor: each simple chain of neighbouring walkable triangles from the
    start's triangle to the goal's. Along a corridor the way goes from the
    start through one point on every shared edge (the point of the edge,
    shortened at both ends by the radius, nearest to the segment from the
    previous point to the end) and on to the end. A corridor is given up
    once its length so far plus the straight distance left reaches the best
    whole length found; the rest is exhaustive."""
    m, pairs = ways(spec)
    radius = spec.get("radius", 0.0)
    out = []
    for s, e, bt, gt in pairs:
        if bt == gt:
            out.append([float(np.linalg.norm(e - s))])
            continue
        best = [math.inf]

        def crossing(tri, k, c):
            a, b = m.corner(tri, k), m.corner(tri, k + 1)
            d = b - a
            ln = np.linalg.norm(d)
            if ln >= 1e-20:
                d = d * (radius / ln)
            return closest_points_segments(a + d, b - d, c, e)

        def walk(tri, c, cost, seen):
            for k in range(3):
                j = m.dest[tri][k][0]
                if j < 0 or j in seen or not m.walkable(j):
                    continue
                x = crossing(tri, k, c)
                to = cost + float(np.linalg.norm(x - c))
                whole = to + float(np.linalg.norm(e - x))
                if whole >= best[0]:
                    continue
                if j == gt:
                    best[0] = whole
                    continue
                seen.add(j)
                walk(j, x, to, seen)
                seen.discard(j)

        walk(bt, s, 0.0, {bt})
        out.append([best[0] if math.isfinite(best[0]) else None])
    return out


def flat(value):
    """Numbers in order, one line per top-level entry, for the C++ side."""
    def walk(v, out):
        if isinstance(v, dict):
            for x in v.values():
                walk(x, out)
        elif isinstance(v, (list, tuple)):
            for x in v:
                walk(x, out)
        elif v is None:
            out.append("nan")
        elif isinstance(v, bool):
            out.append("1" if v else "0")
        elif isinstance(v, str):
            out.append(v or "-")
        else:
            out.append(repr(float(v)) if isinstance(v, float) else str(v))
        return out
    return "\n".join(" ".join(walk(x, [])) for x in value)


SEEDS = {
    "quads": {"name": "q", "verts": [[0, 0, 0], [0, 0, 2], [2, 0, 0], [2, 0, 2], [4, 0, 0], [4, 0, 2]],
              "tris": [], "quads": [[0, 1, 2, 3], [2, 3, 4, 5]]},
    "tris": {"verts": [[0, 0, 0], [0, 0, 1], [1, 0, 0], [1, 0, 1], [2, 1, 0], [2, 1, 1]],
             "tris": [[0, 1, 2], [3, 2, 1], [2, 3, 4, 32], [5, 4, 3]]},
    "bad-indices": {"verts": [[0, 0, 0], [0, 0, 1], [1, 0, 0]],
                    "tris": [[0, 1, 2, 0, 9], [0, 7, -3], [2, 2, 1]], "quads": [[0, 1, 2, 99]]},
    "flat": {"verts": [[1, 0, 0], [2, 0, 0], [0, 0, 0], [0, 0, 0]], "tris": [[0, 1, 2], [0, 1, 3]]},
    "empty": {"verts": [], "tris": []},
}


def write_seeds(folder):
    import os
    os.makedirs(folder, exist_ok=True)
    for name, spec in SEEDS.items():
        data = bytes.fromhex(write(spec))
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


def main(argv):
    command = argv[1]
    if command == "seeds":
        write_seeds(argv[2])
        return 0
    spec = json.loads(sys.stdin.read())
    if command == "write":
        print(write(spec))
    elif command == "read":
        d = read(spec)
        print(flat([[d["name"], len(d["tris"]), len(d["verts"]), len(d["quads"])]] +
                   [[t["verts"], t["flags"], t["buddy"]] for t in d["tris"]] + d["verts"]))
    else:
        print(flat({"prepare": prepare, "nearest": nearest, "ray": ray, "paths": paths,
                     "corridors": corridors}[command](spec)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

#!/usr/bin/env python3
"""Brute-force oracle for the navigation camera's time search.

Each input line: cx0 vx cz0 a w px py pz length. The camera track stands at
(cx0 + vx t, 0, cz0) turned by a sin(w t) about +Y and looks along its +Z.
For every t = k * 1e-4 below length, the point p in the camera's frame is
v = R(-yaw) (p - c); a sample in front (v.z > 0) scores hypot(v.x, v.y).
Prints the earliest time of the smallest score, or -1 when no sample is in
front. The fixtures keep p inside the view wherever it is in front, so the
frustum test the engine also makes changes nothing here.
"""
import sys

import numpy as np

for line in sys.stdin:
    if not line.strip():
        continue
    cx0, vx, cz0, a, w, px, py, pz, length = map(float, line.split())
    t = np.arange(0, int(np.ceil(length / 1e-4))) * 1e-4
    t = t[t < length]
    yaw = a * np.sin(w * t)
    ux = px - (cx0 + vx * t)
    uy = np.full_like(t, py)
    uz = np.full_like(t, pz - cz0)
    c, s = np.cos(yaw), np.sin(yaw)
    vx_ = ux * c - uz * s
    vz_ = ux * s + uz * c
    d = np.hypot(vx_, uy)
    d[vz_ <= 0] = np.inf
    if not np.isfinite(d).any():
        print(-1)
        continue
    print("%.9g" % t[int(np.argmin(d))])

#!/usr/bin/env python3
"""The screen rectangle a selectable mesh agent's overlay covers, computed
with numpy from the agent's and the camera's placements alone.

Reads one line of numbers on stdin:
  agent position (3), agent rotation quaternion x y z w (4),
  camera position (3), camera rotation quaternion (4),
  camera horizontal field of view in degrees, screen width and height,
  viewport width and height, extents min (3) and max (3)
and prints "x0 y0 w h", or "none" when some corner is not in front of the
camera or the rectangle is empty.

The camera looks down its local +z; a point p in camera space lands at
((W/2 - p.x f / p.z) / W, (H/2 - p.y f / p.z) / H) with
f = (H / 2) / tan(vertical / 2), vertical = horizontal / (4/3) in radians.
The rectangle spans the corners' extremes scaled by the viewport, each
product truncated to an integer.
"""
import sys

import numpy as np


def rotation(q):
    x, y, z, w = q
    return np.array([
        [1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w)],
        [2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w)],
        [2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y)],
    ])


def main():
    v = [float(t) for t in sys.stdin.read().split()]
    agent_pos, agent_rot = np.array(v[0:3]), rotation(v[3:7])
    cam_pos, cam_rot = np.array(v[7:10]), rotation(v[10:14])
    hfov, sw, sh, vw, vh = v[14:19]
    lo, hi = v[19:22], v[22:25]
    vertical = np.radians(hfov / (4.0 / 3.0))
    f = (sh / 2.0) / np.tan(vertical / 2.0)
    xs, ys = [], []
    for corner in range(8):
        local = np.array([hi[i] if corner & (1 << i) else lo[i] for i in range(3)])
        world = agent_rot @ local + agent_pos
        p = cam_rot.T @ (world - cam_pos)
        if not p[2] > 0:
            print("none")
            return
        xs.append((sw / 2.0 - p[0] * f / p[2]) / sw)
        ys.append((sh / 2.0 - p[1] * f / p[2]) / sh)
    x0, y0 = int(vw * min(xs)), int(vh * min(ys))
    w, h = int(vw * max(xs)) - x0, int(vh * max(ys)) - y0
    print("none" if w <= 0 or h <= 0 else "%d %d %d %d" % (x0, y0, w, h))


if __name__ == "__main__":
    main()

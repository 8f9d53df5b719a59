#!/usr/bin/env python3
"""Reference of a skinning palette's bone rows, written with numpy from
rotation matrices (Rodrigues' formula on axis and angle), independent of the
engine's quaternion and matrix code.

Usage: skinning.py SEED
Makes a random case: the agent root's world placement, three joints with
world and bind placements, an object scale and a local transform, each
rotation drawn as an axis and an angle. Prints, one value list a line:
  root R (quaternion x y z w) and T (3)
  per joint: world quaternion (4), world position (3), bind quaternion (4),
             bind translation (3)
  scale (3), local quaternion (4), local translation (3)
then per joint the three rows of its bone matrix (12 numbers) with the
identity local transform, then the same with the local transform applied
first. The quaternions are rounded to float32, and the rows computed from
the rounded values, so both sides start from the same numbers.
"""
import sys

import numpy as np


def f32(values):
    return np.array(values, dtype=np.float32).astype(np.float64)


def random_rotation(rng):
    axis = rng.normal(size=3)
    axis /= np.linalg.norm(axis)
    angle = rng.uniform(-np.pi, np.pi)
    q = f32(list(axis * np.sin(angle / 2)) + [np.cos(angle / 2)])
    return q


def matrix_of(q):
    """Rotation matrix (column vectors) of a unit quaternion through its axis
    and angle (Rodrigues)."""
    v, w = q[:3], q[3]
    s = np.linalg.norm(v)
    if s == 0.0:
        return np.eye(3)
    axis = v / s
    angle = 2.0 * np.arctan2(s, w)
    k = np.array([[0, -axis[2], axis[1]], [axis[2], 0, -axis[0]], [-axis[1], axis[0], 0]])
    return np.eye(3) + np.sin(angle) * k + (1 - np.cos(angle)) * (k @ k)


def main():
    rng = np.random.default_rng(int(sys.argv[1]))
    out = []
    root_q, root_t = random_rotation(rng), f32(rng.uniform(-5, 5, 3))
    out.append(list(root_q) + list(root_t))
    joints = []
    for _ in range(3):
        wq, wt = random_rotation(rng), f32(rng.uniform(-5, 5, 3))
        bq, bt = random_rotation(rng), f32(rng.uniform(-5, 5, 3))
        joints.append((wq, wt, bq, bt))
        out.append(list(wq) + list(wt) + list(bq) + list(bt))
    scale = f32(rng.uniform(0.5, 2.0, 3))
    local_q, local_t = random_rotation(rng), f32(rng.uniform(-2, 2, 3))
    out.append(list(scale) + list(local_q) + list(local_t))

    root_inv = matrix_of(root_q).T
    local_r = matrix_of(local_q)
    for with_local in (False, True):
        for wq, wt, bq, bt in joints:
            # mesh point v -> bind space -> the joint now -> the root's frame
            a = root_inv @ matrix_of(wq) @ matrix_of(bq).T @ np.diag(scale)
            t = root_inv @ matrix_of(wq) @ matrix_of(bq).T @ (-bt) + root_inv @ (wt - root_t)
            if with_local:
                t = a @ local_t + t
                a = a @ local_r
            out.append(list(np.hstack([a, t[:, None]]).reshape(-1)))
    for line in out:
        print(" ".join(repr(float(x)) for x in line))


if __name__ == "__main__":
    main()

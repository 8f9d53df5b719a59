#!/usr/bin/env python3
"""Reference of the procedural look-at's and eyes' turn toward a direction
in single precision (numpy float32), written from the behaviour's
description: the yaw and pitch of the direction, the look-at's choice among
its angle constraints (an optional forced index keeps only that one) with
the fixed offsets of the last constraint chosen, the eyes' fixed limits,
and the rotation R_y(yaw) * R_x(-pitch) built as a product of the two axis
rotations, normalised.

Input (stdin), JSON: {"lookat": [{"d": [x, y, z], "constraints": [[max_lr,
min_lr, max_up, min_up, lr_offset, ud_offset], ...], "forced": i}, ...],
"eyes": [[x, y, z], ...]}. Constraints are given normalised (min <= max).

Output: one line per case, look-at cases first: the rotation x y z w.
"""
import json
import math
import sys

import numpy as np

F = np.float32
DEG = F(57.29578)
RAD = F(0.017453292)
EYE_YAW, EYE_UP, EYE_DOWN = F(0.6981317), F(0.6108652), F(0.3490658)


def mul(a, b):
    ax, ay, az, aw = a
    bx, by, bz, bw = b
    return [aw * bx + ax * bw + ay * bz - az * by, aw * by + ay * bw + az * bx - ax * bz,
            aw * bz + az * bw + ax * by - ay * bx, aw * bw - ax * bx - ay * by - az * bz]


def turn(yaw, pitch):
    """R_y(yaw) * R_x(-pitch), radians, normalised."""
    hy, hx = F(yaw) / F(2), F(-pitch) / F(2)
    qy = [F(0), F(np.sin(hy)), F(0), F(np.cos(hy))]
    qx = [F(np.sin(hx)), F(0), F(0), F(np.cos(hx))]
    q = np.array(mul(qy, qx), dtype=F)
    return q / F(np.sqrt(np.sum(q * q, dtype=F)))


def angles(d):
    x, y, z = (F(v) for v in d)
    with np.errstate(invalid="ignore", divide="ignore"):
        c = z / F(np.sqrt(x * x + z * z))
        pitch = F(np.arcsin(y / F(np.sqrt(x * x + y * y + z * z))))
    return x, c, pitch


def choose(best, angle, lo, hi):
    """One constraint's offer for one angle; answers the new (result,
    distance) or None when the choice does not change."""
    result, distance = best
    if not distance > 0 or hi == lo:
        return None
    if lo <= angle <= hi:
        return angle, F(0)
    gap = lo - angle if angle < lo else angle - hi
    if not gap < distance:
        return None
    return min(max(angle, lo), hi), gap


def lookat(case):
    x, c, pitch = angles(case["d"])
    c = min(c, F(1)) if not math.isnan(c) else c
    sign = F(1) if x > 0 else (F(-1) if x < 0 else F(0))
    with np.errstate(invalid="ignore"):
        yaw = sign * F(np.arccos(c)) * DEG
    pitch = pitch * DEG
    yaw_best, pitch_best, chosen = (F(0), F(99999)), (F(0), F(99999)), None
    forced = case.get("forced", -1)
    for i, k in enumerate(case["constraints"]):
        if forced != -1 and i != forced:
            continue
        max_lr, min_lr, max_up, min_up = (F(v) for v in k[:4])
        if not math.isnan(c):
            offer = choose(yaw_best, yaw, min_lr, max_lr)
            if offer:
                yaw_best, chosen = offer, k
        offer = choose(pitch_best, pitch, min_up, max_up)
        if offer:
            pitch_best, chosen = offer, k
    yaw_result, pitch_result = yaw_best[0], pitch_best[0]
    if chosen is not None:
        yaw_result = F(yaw_result + F(chosen[4]))
        pitch_result = F(pitch_result + F(chosen[5]))
    return turn(yaw_result * RAD, pitch_result * RAD)


def eyes(d):
    x, c, pitch = angles(d)
    yaw = F(0)
    if c < 1:
        yaw = F(np.arccos(c))
        if not yaw < EYE_YAW:
            yaw = EYE_YAW
        if x < 0:
            yaw = -yaw
    if math.isnan(pitch):
        return np.array([0, 0, 0, 1], dtype=F)
    pitch = min(max(pitch, -EYE_DOWN), EYE_UP)
    return turn(yaw, pitch)


def main():
    cases = json.load(sys.stdin)
    rows = [lookat(c) for c in cases.get("lookat", [])] + [eyes(d) for d in cases.get("eyes", [])]
    for q in rows:
        print(" ".join("%.9g" % v for v in q))


if __name__ == "__main__":
    main()

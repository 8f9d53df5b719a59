#!/usr/bin/env python3
"""Reference of the mixer blend for rotations (Quaternion) and placements
(Transform), written from the behaviour's description in double precision
with the textbook operations of linalg.py (slerp, Hamilton product, vector
rotation) and a numpy normalised lerp.

Input (stdin): one case per line, JSON:
  {"type": "quat"|"xform", "caller": w,
   "records": [{"priority": p, "contribution": c, "mix": m,
                "additive": bool, "rot": [x, y, z, w], "trans": [x, y, z],
                "tscale": s, "rscale": s}, ...]}
records are in the order they were added to the mixer. With the weight
w = contribution x caller, a plain test value reports its rotation (and
translation) with contribution w (a placement: w x tscale for its
translation, w x rscale for its rotation); an additive one reports
contribution 0 and as its additive part its rotation interpolated from the
identity by w and its translation times w (both only when w is below
0.99999). Every value leaves the pass-through at 1.

Output: one line per case, numbers separated by spaces: the result's
rotation (4), for placements its translation (3), its contribution (for
placements the translation's, then the rotation's), its additive rotation
(4), for placements the additive translation (3), the pass-through, then
the indices of the evaluated records in walk order, comma-separated ("-"
for none). A case without an active record prints "empty".
"""
import json
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from linalg import quat_mul, rotate, slerp  # noqa: E402

IDENTITY = np.array([0.0, 0.0, 0.0, 1.0])
COUNTS, SATURATED, SMALLEST = 0.00001, 0.99999, 0.000001


def normalize(q):
    n = float(np.linalg.norm(q))
    return IDENTITY.copy() if n < 1e-20 else q / n


def nlerp(a, b, t):
    if float(np.dot(a, b)) < 0:
        b = -b
    return normalize(a + t * (b - a))


def signed_sum(pairs):
    """Rotations scaled by their weights, each added on the side of the sum."""
    total = np.zeros(4)
    for q, w in pairs:
        s = q * w
        total = total - s if float(np.dot(s, total)) < 0 else total + s
    return total


def evaluate(r, weight, xf):
    rot, trans = np.array(r["rot"], dtype=float), np.array(r.get("trans", [0, 0, 0]), dtype=float)
    if r.get("additive"):
        add_rot = slerp(IDENTITY, rot, weight) if weight < SATURATED else rot
        add_trans = trans * weight if weight < SATURATED else trans
        return {"rot": np.zeros(4), "trans": np.zeros(3), "tc": 0.0, "rc": 0.0, "add_rot": add_rot,
                "add_trans": add_trans}
    tc = weight * r.get("tscale", 1.0) if xf else weight
    rc = weight * r.get("rscale", 1.0) if xf else weight
    return {"rot": rot, "trans": trans, "tc": tc, "rc": rc, "add_rot": IDENTITY, "add_trans": np.zeros(3)}


def walk(case):
    xf = case["type"] == "xform"
    recs = case["records"]
    for i, r in enumerate(recs):
        r["index"] = i
    # Added at the front of the inactive list, then inserted stably by
    # priority: equal priorities end up in reverse order of adding.
    active = sorted([r for r in reversed(recs) if r["contribution"] >= COUNTS], key=lambda r: -r["priority"])
    if not active:
        return None
    bound = min([r["priority"] for r in active if r.get("additive") or r.get("mix", 1.0) < 1.0] or [9999999])
    caller = case.get("caller", 1.0)

    levels, work = [], []
    run_t = run_r = 0.0
    product = lfactor = 1.0
    acc_rot, acc_trans = IDENTITY.copy(), np.zeros(3)
    priority = active[0]["priority"]
    additive_phase = priority >= bound
    evaluated = []

    def finish():
        nonlocal run_t, run_r
        st = max(sum(v["tc"] for v in work), SMALLEST)
        sr = max(sum(v["rc"] for v in work), SMALLEST)
        trans = sum((v["trans"] * (v["tc"] / st) for v in work), np.zeros(3))
        rot = signed_sum([(v["rot"], v["rc"] / sr) for v in work])
        lt, lr = max(v["tc"] for v in work), max(v["rc"] for v in work)
        levels.append((rot, trans, lt, lr))
        run_t, run_r = max(run_t, lt), max(run_r, lr)
        return lt, lr

    stopped = False
    for r in active:
        if r["priority"] != priority:
            if additive_phase:
                product *= lfactor
                lfactor = 1.0
            if work:
                lt, lr = finish()
                saturated = (run_t > SATURATED and run_r > SATURATED) if xf else lr > SATURATED
                if saturated and (not additive_phase or product < COUNTS):
                    stopped = True
                    break
            work = []
            priority = r["priority"]
            if additive_phase and priority < bound:
                additive_phase = False
        weight = r["contribution"] * caller
        evaluated.append(r["index"])
        v = evaluate(r, weight, xf)
        counts = (not additive_phase or v["tc"] > COUNTS or v["rc"] > COUNTS) if xf else v["rc"] > COUNTS
        if counts:
            work.append(v)
        if additive_phase:
            lfactor = min(lfactor, 1.0 + (r.get("mix", 1.0) - 1.0) * weight)
            if product > COUNTS:
                a = v["add_rot"] if product >= SATURATED else slerp(IDENTITY, v["add_rot"], product)
                acc_trans = acc_trans + rotate(acc_rot, v["add_trans"] * product)
                acc_rot = quat_mul(acc_rot, a)
    if not stopped and work:
        finish()

    rot, trans = IDENTITY.copy(), np.zeros(3)
    if xf and levels:
        dt, dr = 1.0 / max(run_t, SMALLEST), 1.0 / max(run_r, SMALLEST)
        rot, trans = levels[-1][0], levels[-1][1].copy()
        if len(levels) == 1:
            rot = normalize(rot)
        for (lrot, ltrans, lt, lr) in reversed(levels[:-1]):
            trans = trans + (ltrans - trans) * lt * dt
            rot = nlerp(rot, lrot, lr * dr)
    elif levels and run_r > 0:
        rot = levels[-1][0]
        for (lrot, _, _, lr) in reversed(levels[:-1]):
            rot = slerp(rot, lrot, lr / max(run_r, SMALLEST))
        rot = normalize(rot)
    out = list(rot) + (list(trans) if xf else []) + ([run_t, run_r] if xf else [run_r])
    out += list(acc_rot) + (list(acc_trans) if xf else []) + [lfactor * product]
    return out, evaluated


for line in sys.stdin:
    line = line.strip()
    if not line:
        continue
    result = walk(json.loads(line))
    if result is None:
        print("empty")
        continue
    numbers, evaluated = result
    print(" ".join("%.9g" % x for x in numbers), ",".join(str(i) for i in evaluated) or "-")

#!/usr/bin/env python3
"""Reference of the mixer blend, written from the behaviour's description
in single precision (numpy float32), for float and int values.

Input (stdin): one case per line, JSON:
  {"type": "float"|"int", "caller": w, "skipPaused": bool,
   "records": [{"priority": p, "contribution": c, "weight": w,
                "mix": m, "paused": bool, "value": v, "additive": bool,
                "nan": bool, "pass": pt}, ...]}
records are in the order they were added to the mixer. The test value
reports value v with contribution = the weight it is given (not a number
when "nan"), or, when additive, the additive part v x weight with
contribution 0; its pass-through is pt.

Output: one line per case: value, contribution, additive, pass, empty (1
when no record was active), evaluated (the indices of the records
evaluated, in walk order, comma-separated, "-" for none); floats as the hex
of their float32 bytes as stored (little-endian).
"""
import json
import sys

import numpy as np

F = np.float32


def bits(x):
    return np.array([x], dtype=np.float32).tobytes().hex()


def walk(case):
    is_int = case["type"] == "int"
    recs = case["records"]
    for i, r in enumerate(recs):
        r["index"] = i
    # Added at the front of the inactive list, then inserted stably by
    # priority: equal priorities end up in reverse order of adding.
    seq = list(reversed(recs))
    active = [r for r in seq if F(r["contribution"]) >= F(0.00001)]
    active = sorted(active, key=lambda r: -r["priority"])
    bound = 9999999
    for r in active:
        if r.get("additive") or F(r.get("mix", 1.0)) < F(1.0):
            bound = min(bound, r["priority"])
    caller = F(case.get("caller", 1.0))
    out_value = 0 if is_int else F(0)
    if not active:
        return {"value": out_value, "contribution": F(0), "additive": F(0), "pass": F(1), "evaluated": [], "empty": True}

    levels = []  # (value, contribution)
    work = []    # (value, contribution)
    lsum = F(0)
    overall = F(0)
    product = F(1)
    lfactor = F(1)
    acc = F(0)
    priority = active[0]["priority"]
    additive_phase = priority >= bound
    evaluated = []

    def finish():
        nonlocal overall
        div = max(lsum, F(0.000001))
        if is_int:
            v = 0
            for (wv, wc) in work:
                v += int(F(wc / div) * F(wv))
        else:
            v = F(0)
            for (wv, wc) in work:
                v = F(v + F(F(wc / div) * F(wv)))
        c = F(0)
        for (_, wc) in work:
            c = max(c, wc)
        levels.append((v, c))
        overall = max(overall, c)
        return c

    stopped = False
    for r in active:
        if r["priority"] != priority:
            if additive_phase:
                product = F(product * lfactor)
                lfactor = F(1)
            if work:
                c = finish()
                if c > F(0.99999) and (not additive_phase or product < F(0.00001)):
                    stopped = True
                    break
            lsum = F(0)
            work = []
            priority = r["priority"]
            if additive_phase and priority < bound:
                additive_phase = False
        weight = F(F(F(r.get("weight", 1.0)) * F(r["contribution"])) * caller)
        if case.get("skipPaused") and r.get("paused"):
            continue
        evaluated.append(r["index"])
        pt = F(r.get("pass", 1.0))
        if r.get("additive"):
            value, contrib, add = (0 if is_int else F(0)), F(0), F(F(r["value"]) * weight)
        else:
            value = int(r["value"]) if is_int else F(r["value"])
            contrib = F(np.nan) if r.get("nan") else weight
            add = F(0)
        if contrib > F(0.00001):
            lsum = F(lsum + contrib)
            work.append((value, contrib))
        if additive_phase:
            factor = F(F(1) + F(F(F(pt * F(r.get("mix", 1.0))) - F(1)) * weight))
            lfactor = min(lfactor, factor)
            if product > F(0.00001) and not is_int:
                acc = F(acc + F(product * add))
    if not stopped and work:
        finish()
    if levels and overall > F(0):
        strongest = max(overall, F(0.000001))
        out_value = levels[-1][0]
        for (lv, lc) in reversed(levels[:-1]):
            w = F(lc / strongest)
            if is_int:
                out_value = out_value + int(F(F(lv - out_value) * w))
            else:
                out_value = F(out_value + F(F(lv - out_value) * w))
    return {"value": out_value, "contribution": overall, "additive": acc if not is_int else F(0),
            "pass": F(lfactor * product), "evaluated": evaluated, "empty": False}


for line in sys.stdin:
    line = line.strip()
    if not line:
        continue
    case = json.loads(line)
    res = walk(case)
    is_int = case["type"] == "int"
    value = str(int(res["value"])) if is_int else bits(res["value"])
    additive = str(int(res["additive"])) if is_int else bits(res["additive"])
    evaluated = ",".join(str(i) for i in res["evaluated"]) or "-"
    print(value, bits(res["contribution"]), additive, bits(res["pass"]), int(res["empty"]), evaluated)

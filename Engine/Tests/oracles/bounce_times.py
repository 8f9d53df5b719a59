#!/usr/bin/env python3
"""Impact times of a mover bouncing on the plane at height 0, from
numpy.roots of each segment's height polynomial, written from the
description of the bounce alone.

A segment starts at height y with vertical speed v under the vertical
acceleration a: its height is (a / 2) t^2 + v t + y. The next impact is
the smallest root above 1e-6; at the impact the vertical speed reverses
and is multiplied by the restitution r. Once an impact is less than 0.1 s
after the segment's start, the restitution becomes 1 (the small hops
repeat unchanged).

  bounce_times.py y v a r n   prints the first n impact times, counted
                              from the start, one a line ("%.9g"); stops
                              early when no impact lies ahead
"""
import sys

import numpy


def impacts(y, v, a, r, n):
    out, start = [], 0.0
    for _ in range(n):
        roots = numpy.roots([0.5 * a, v, y])
        ahead = [t.real for t in roots if abs(t.imag) < 1e-12 and t.real > 1e-6]
        if not ahead:
            break
        m = min(ahead)
        if m < 0.1:
            r = 1.0
        start += m
        out.append(start)
        v = -r * (v + a * m)
        y = 0.0
    return out


if __name__ == "__main__":
    if len(sys.argv) != 6:
        sys.exit(__doc__)
    y, v, a, r = (float(x) for x in sys.argv[1:5])
    for t in impacts(y, v, a, r, int(sys.argv[5])):
        print("%.9g" % t)

"""Double-precision reference results for the engine's single-precision maths,
computed with numpy from textbook definitions (matrix product, LU
determinant and inverse, Hamilton products, the slerp formula, polynomial
roots from companion matrices).

Input on stdin, one request per line: an operation name and its numbers.
Output: one line of numbers per request, in the same order.

  mul A B      A, B: 16 numbers each, row-major; prints A @ B
  det A        prints det(A)
  inv A        prints inv(A)
  rot Q V      Q = x y z w (unit), V = x y z; prints Q (V, 0) conj(Q)
  slerp A B T  quaternions x y z w, parameter; shortest-arc slerp
  roots C...   polynomial coefficients, highest power first; prints the
               real roots in ascending order
"""
import sys

import numpy as np


def quat_mul(a, b):
    ax, ay, az, aw = a
    bx, by, bz, bw = b
    return np.array([
        aw * bx + ax * bw + ay * bz - az * by,
        aw * by - ax * bz + ay * bw + az * bx,
        aw * bz + ax * by - ay * bx + az * bw,
        aw * bw - ax * bx - ay * by - az * bz,
    ])


def slerp(a, b, t):
    d = float(np.dot(a, b))
    if d < 0:
        b, d = -b, -d
    if d > 1 - 1e-12:
        return a + t * (b - a)
    theta = np.arccos(min(d, 1.0))
    return (np.sin((1 - t) * theta) * a + np.sin(t * theta) * b) / np.sin(theta)


def answer(op, v):
    if op == "mul":
        return (v[:16].reshape(4, 4) @ v[16:].reshape(4, 4)).ravel()
    if op == "det":
        return [np.linalg.det(v.reshape(4, 4))]
    if op == "inv":
        return np.linalg.inv(v.reshape(4, 4)).ravel()
    if op == "rot":
        q = v[:4]
        conj = q * np.array([-1, -1, -1, 1])
        return quat_mul(quat_mul(q, np.append(v[4:7], 0.0)), conj)[:3]
    if op == "slerp":
        return slerp(v[:4], v[4:8], v[8])
    if op == "roots":
        r = np.roots(v)
        return sorted(x.real for x in r if abs(x.imag) < 1e-9 * max(1.0, abs(x)))
    raise ValueError(op)


def main():
    out = []
    for line in sys.stdin:
        parts = line.split()
        if not parts:
            continue
        values = np.array([float(x) for x in parts[1:]], dtype=np.float64)
        out.append(" ".join("%.17g" % x for x in answer(parts[0], values)))
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()

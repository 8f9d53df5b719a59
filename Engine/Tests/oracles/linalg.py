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
  place L...   placements (rotation x y z w, position x y z) of a chain of
               nodes from a root, each relative to the one before; prints
               the last one's world placement: a child of (PQ, PP) placed
               at (LQ, LP) is at PQ LQ, PP + PQ (LP, 0) conj(PQ)
  local L... W the chain as above, then a world placement W; prints W as a
               placement relative to the chain's last node
  skin A R L... agent world placement A, a joint's rest placement R, then
               the joint's chain of local placements from the agent's node;
               prints the row-vector 4x4 matrix of inv(A) J inv(R), J the
               joint's world matrix A L1 ... Ln, all as 4x4 matrices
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


def rotate(q, v):
    conj = q * np.array([-1, -1, -1, 1])
    return quat_mul(quat_mul(q, np.append(v, 0.0)), conj)[:3]


def place(chain):
    q, p = np.array([0.0, 0.0, 0.0, 1.0]), np.zeros(3)
    for local in chain:
        q, p = quat_mul(q, local[:4]), p + rotate(q, local[4:])
    return np.concatenate([q, p])


def matrix(placement):
    x, y, z, w = placement[:4]
    m = np.identity(4)
    m[:3, :3] = [[1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w)],
                 [2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w)],
                 [2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y)]]
    m[:3, 3] = placement[4:7]
    return m


def skin(v):
    agent, rest, chain = matrix(v[:7]), matrix(v[7:14]), v[14:].reshape(-1, 7)
    joint = agent
    for local in chain:
        joint = joint @ matrix(local)
    # Column-vector products, given in the row-vector form.
    return (np.linalg.inv(agent) @ joint @ np.linalg.inv(rest)).T.ravel()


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
        return rotate(v[:4], v[4:7])
    if op == "place":
        return place(v.reshape(-1, 7))
    if op == "local":
        chain = v.reshape(-1, 7)
        parent, world = place(chain[:-1]), chain[-1]
        inverse = parent[:4] * np.array([-1, -1, -1, 1])
        return np.concatenate([quat_mul(inverse, world[:4]), rotate(inverse, world[4:] - parent[4:])])
    if op == "slerp":
        return slerp(v[:4], v[4:8], v[8])
    if op == "skin":
        return skin(v)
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

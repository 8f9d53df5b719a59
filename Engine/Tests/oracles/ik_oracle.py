"""Double-precision references for the inverse-kinematics solver, written
from textbook rotations (scipy's Rotation) and a numpy model of the joint
types, forward kinematics and the chains' least-squares objective.

Input on stdin, one request per line: an operation name and its numbers.
Output: one line of numbers per request, in the same order.

  ball PHI THETA PSI   quaternion s x y z of the intrinsic z-y-z rotation
  hinge A X Y Z        quaternion s x y z of the turn by A about the axis
  mat S X Y Z          row-major rotation matrix of the unit quaternion
  quat M00 .. M22      unit quaternion s x y z of the rotation matrix, s >= 0
  grad MODEL           central differences of the objective (below)
  value MODEL          the objective
  hupdate N H.. S.. Y..  one inverse-form quasi-Newton update of the N x N
                       matrix H (row-major): H + Z s s' - rho (Hy s' + s Hy'),
                       rho = 1/(s.y) (1 when s.y is 0), Z = rho + rho^2 y.Hy

MODEL: NB, then per bone TYPE PARENT AX AY AZ TX TY TZ QS QX QY QZ (parent -1
for none, the local transform's translation and rotation); NC, then per
chain ROOT END ONLYPOS GP(3) GX(3) GY(3) WP WX WY LP(3) LX(3) LY(3); NX,
then the parameters. Type 0 turns about the axis, 1 slides along it, 2 is
z-y-z Euler angles, others take no parameter.
"""
import sys

import numpy as np
from scipy.spatial.transform import Rotation


def sxyz(r):
    x, y, z, s = r.as_quat()
    return [s, x, y, z]


def model(nums):
    it = iter(nums)
    nb = int(next(it))
    bones = []
    for _ in range(nb):
        t = int(next(it))
        parent = int(next(it))
        axis = np.array([next(it) for _ in range(3)])
        trans = np.array([next(it) for _ in range(3)])
        qs, qx, qy, qz = [next(it) for _ in range(4)]
        bones.append(dict(type=t, parent=parent, axis=axis, t=trans, r=Rotation.from_quat([qx, qy, qz, qs])))
    nc = int(next(it))
    chains = []
    for _ in range(nc):
        root, end, only = int(next(it)), int(next(it)), int(next(it))
        vals = [next(it) for _ in range(3 * 3 + 3 + 3 * 3)]
        chains.append(dict(root=root, end=end, only=only, gp=np.array(vals[0:3]), gx=np.array(vals[3:6]),
                           gy=np.array(vals[6:9]), w=vals[9:12], lp=np.array(vals[12:15]),
                           lx=np.array(vals[15:18]), ly=np.array(vals[18:21])))
    nx = int(next(it))
    x = np.array([next(it) for _ in range(nx)])
    return bones, chains, x


def objective(bones, chains, x):
    worlds = []
    o = 0
    for b in bones:
        t, r = b["t"].copy(), b["r"]
        if b["type"] == 0:
            n = np.linalg.norm(b["axis"])
            u = b["axis"] / n if n > 0 else np.zeros(3)
            r = Rotation.from_rotvec(x[o] * u)
            o += 1
        elif b["type"] == 1:
            t = x[o] * b["axis"]
            o += 1
        elif b["type"] == 2:
            r = Rotation.from_euler("ZYZ", x[o:o + 3])
            o += 3
        if b["parent"] >= 0:
            pt, pr = worlds[b["parent"]]
            worlds.append((pt + pr.apply(t), pr * r))
        else:
            worlds.append((t, r))
    f = 0.0
    for c in chains:
        et, er = worlds[c["end"]]
        pe = et + er.apply(c["lp"])
        f += c["w"][0] ** 2 * np.sum((c["gp"] - pe) ** 2)
        if not c["only"]:
            f += c["w"][1] ** 2 * np.sum((c["gx"] - er.apply(c["lx"])) ** 2)
            f += c["w"][2] ** 2 * np.sum((c["gy"] - er.apply(c["ly"])) ** 2)
    return f


def main():
    out = []
    for line in sys.stdin:
        parts = line.split()
        if not parts:
            continue
        op, nums = parts[0], [float(v) for v in parts[1:]]
        if op == "ball":
            res = sxyz(Rotation.from_euler("ZYZ", nums))
        elif op == "hinge":
            axis = np.array(nums[1:4])
            res = sxyz(Rotation.from_rotvec(nums[0] * axis / np.linalg.norm(axis)))
        elif op == "mat":
            s, x, y, z = nums
            res = Rotation.from_quat([x, y, z, s]).as_matrix().reshape(9).tolist()
        elif op == "quat":
            q = sxyz(Rotation.from_matrix(np.array(nums).reshape(3, 3)))
            res = q if q[0] >= 0 else [-v for v in q]
        elif op in ("grad", "value"):
            bones, chains, x = model(nums)
            if op == "value":
                res = [objective(bones, chains, x)]
            else:
                h = 1e-6
                res = []
                for i in range(len(x)):
                    xp, xm = x.copy(), x.copy()
                    xp[i] += h
                    xm[i] -= h
                    res.append((objective(bones, chains, xp) - objective(bones, chains, xm)) / (2 * h))
        elif op == "hupdate":
            n = int(nums[0])
            h = np.array(nums[1:1 + n * n]).reshape(n, n)
            s = np.array(nums[1 + n * n:1 + n * n + n])
            y = np.array(nums[1 + n * n + n:1 + n * n + 2 * n])
            sy = s @ y
            rho = 1.0 if abs(sy) <= 0 else 1.0 / sy
            hy = h @ y
            z = rho + rho * rho * (y @ hy)
            res = (h + z * np.outer(s, s) - rho * (np.outer(hy, s) + np.outer(s, hy))).reshape(n * n).tolist()
        else:
            raise SystemExit("unknown request " + op)
        out.append(" ".join("%.17g" % v for v in res))
    sys.stdout.write("\n".join(out) + ("\n" if out else ""))


main()

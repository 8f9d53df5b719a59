"""Expected results of the engine's math script functions, computed from
their textbook definitions one single-precision operation at a time (numpy
float32), with the sine, cosine and arc functions taken from the C
library's float versions, so that every rounding step is the one the engine
takes.

Prints one case a line: a script expression, a tab, "exact" or "ulp" (the
engine's result may differ by 2 units in the last place, measured at a
magnitude of at least 1), a tab, and the expected values: each vector or
rotation table flattened to its numbers, numbers as %.9g, "nan", "true",
"false" or "nil".
"""
import ctypes
import random

import numpy as np

f = np.float32
_m = ctypes.CDLL("libm.so.6")
for _name in ("sinf", "cosf", "asinf", "acosf"):
    getattr(_m, _name).restype = ctypes.c_float
    getattr(_m, _name).argtypes = [ctypes.c_float]
_m.atan2f.restype = ctypes.c_float
_m.atan2f.argtypes = [ctypes.c_float, ctypes.c_float]


def sin(x): return f(_m.sinf(float(x)))
def cos(x): return f(_m.cosf(float(x)))
def asin(x): return f(_m.asinf(float(x)))
def acos(x): return f(_m.acosf(float(x)))
def atan2(y, x): return f(_m.atan2f(float(y), float(x)))
def sqrt(x): return f(np.sqrt(f(x)))


def V(x, y, z): return (f(x), f(y), f(z))
def add(a, b): return (a[0] + b[0], a[1] + b[1], a[2] + b[2])
def sub(a, b): return (a[0] - b[0], a[1] - b[1], a[2] - b[2])
def scale(a, s): return (a[0] * s, a[1] * s, a[2] * s)
def dot(a, b): return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]
def cross(a, b): return (a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0])
def length(a): return sqrt(dot(a, a))


def normalize(a):
    n = length(a)
    return (a[0] / n, a[1] / n, a[2] / n) if n >= f(1e-20) else a


def with_length(a, n):
    return scale(normalize(a), n) if length(a) >= f(1e-20) else a


def clamp(a, mx, mn):
    n = length(a)
    if n < mn:
        return scale(a, mn / n) if n >= f(1e-20) else a
    if n > mx:
        return scale(a, mx / n) if n >= f(1e-20) else a
    return a


def angle_about(axis, a, b):
    a, b = normalize(a), normalize(b)
    return atan2(dot(axis, cross(a, b)), dot(a, b))


def qnormalize(q):
    n = sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3])
    if n < f(1e-20):
        return (f(0), f(0), f(0), f(1))
    inv = f(1) / n
    return tuple(c * inv for c in q)


def half_angle(axis, h):
    s = sin(h)
    return qnormalize((axis[0] * s, axis[1] * s, axis[2] * s, cos(h)))


def euler(p, y, r):
    sp, cp = sin(p / f(2)), cos(p / f(2))
    sy, cy = sin(y / f(2)), cos(y / f(2))
    sr, cr = sin(r / f(2)), cos(r / f(2))
    w = cp * cy * cr + sp * sy * sr
    x = sp * cy * cr - cp * sy * sr
    yy = cp * sy * cr + sp * cy * sr
    z = cp * cy * sr - sp * sy * cr
    return qnormalize((x, yy, z, w))


def quat_from_direction(d):
    n = normalize(d)
    ln = length(n)
    if not (f(0.999999) <= ln <= f(1.000001)):
        return (f(0), f(0), f(0), f(1))
    return euler(-asin(n[1]), atan2(n[0], n[2]), f(0))


def get_euler(q):
    x, y, z, w = q
    s = x * y + z * w
    half_pi = f(3.14159265) / f(2)
    if s > f(0.499):
        return (f(0), f(2) * atan2(x, w), half_pi)
    if s < f(-0.499):
        return (f(0), -(f(2) * atan2(x, w)), -half_pi)
    return (atan2(f(2) * x * w - f(2) * y * z, f(1) - f(2) * x * x - f(2) * z * z),
            atan2(f(2) * y * w - f(2) * x * z, f(1) - f(2) * y * y - f(2) * z * z),
            asin(f(2) * s))


def rotate(q, v):
    u = (q[0], q[1], q[2])
    t = scale(cross(u, v), f(2))
    return add(add(v, scale(t, q[3])), cross(u, t))


def slerp(a, b, t):
    c = a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3]
    if c < 0:
        c, b = -c, tuple(-x for x in b)
    if f(1) - c > f(1e-6):
        th = acos(c)
        s = sin(th)
        k1, k2 = sin((f(1) - t) * th) / s, sin(t * th) / s
    else:
        k1, k2 = f(1) - t, t
    return tuple(k1 * a[i] + k2 * b[i] for i in range(4))


def composite(a, b):
    x1, y1, z1, w1 = a
    x2, y2, z2, w2 = b
    return (w1 * x2 + x1 * w2 + y1 * z2 - z1 * y2, w1 * y2 - x1 * z2 + y1 * w2 + z1 * x2,
            w1 * z2 + x1 * y2 - y1 * x2 + z1 * w2, w1 * w2 - x1 * x2 - y1 * y2 - z1 * z2)


def rotate_around(v, axis, deg):
    th = deg * f(0.017453292)
    return rotate(half_angle(axis, th * f(0.5)), v)


def eulars(a):
    n = normalize(a)
    return (-asin(n[1]) * f(57.29578), atan2(n[0], n[2]) * f(57.29578), f(0))


def point_line(p, l1, l2):
    d = sub(l2, l1)
    c = cross(sub(l1, p), d)
    return sqrt(dot(c, c) / dot(d, d))


def ray_plane(o, d, pp, n):
    den = dot(n, d)
    if den == 0:
        return V(0, 0, 0)
    t = (dot(n, o) - dot(n, pp)) / den
    return sub(o, scale(d, t))


# ---- printing

def num(x):
    x = f(x)
    if np.isnan(x):
        return "nan"
    return "%.9g" % float(x)


def lua(x):
    if isinstance(x, tuple):
        keys = "xyzw"
        return "{" + ", ".join("%s=%s" % (keys[i], num(c)) for i, c in enumerate(x)) + "}"
    return num(x)


def value(x):
    if isinstance(x, bool):
        return "true" if x else "false"
    if x is None:
        return "nil"
    if isinstance(x, tuple):
        return " ".join(num(c) for c in x)
    return num(x)


def case(kind, fn, args, *results):
    call = "%s(%s)" % (fn, ", ".join(a if isinstance(a, str) else lua(a) for a in args))
    print("%s\t%s\t%s" % (call, kind, " ".join(value(r) for r in results)))


X, Y, Z, O = V(1, 0, 0), V(0, 1, 0), V(0, 0, 1), V(0, 0, 0)
PI_2 = f(3.14159265) / f(2)

# ---- the edge cases
case("exact", "VectorNormalize", [O], O)
case("exact", "VectorNormalize", [V(3, 0, 4), f(10)], V(6, 0, 8))
case("exact", "VectorClamp", [V(0, 0, 10), f(5)], V(0, 0, 5))
case("exact", "VectorClamp", [V(0, 0, 1), f(5), f(2)], V(0, 0, 2))
case("exact", "VectorClamp", [O, f(5), f(2)], O)
case("exact", "VectorCompare", [V(1, 2, 3), V(1, 2, 3.00005)], True)
case("exact", "VectorCompare", [V(1, 2, 3), V(1, 2, 3.0002)], False)
case("ulp", "VectorGetYawDelta", [Z, X], PI_2)
case("ulp", "VectorGetYawDelta", [X, Z], -PI_2)
case("ulp", "MathGetEulars", [Z], V(0, 0, 0))
case("ulp", "MathGetEulars", [X], V(0, 90, 0))
case("ulp", "MathGetEulars", [Y], V(-90, 0, 0))
case("ulp", "QuaternionGetForward", ["Quaternion(%s)" % lua(X)], X)
case("ulp", "QuaternionGetEuler", [half_angle(Z, PI_2 / f(2))], V(0, 0, PI_2))
case("ulp", "MathRotateAroundAxis", [Z, Y, f(90)], X)
case("exact", "Vector", [], O)
case("exact", "Vector", [f(1), f(2)], V(1, 2, 0))
case("exact", "Vector", [f(1), f(2), f(3)], V(1, 2, 3))
case("exact", "Vector", [f(1), f(2), f(3), f(4)], f(1), f(2), f(3), f(4))
case("exact", "Vector", [f(5)], V(5, 5, 5))
case("exact", "Vector", ['"1,2,3"'], V(1, 2, 3))
case("exact", "VectorIsFinite", ["{x=0, y=0/0, z=0}"], False)
case("exact", "VectorIsFinite", ["{x=1/0, y=0, z=-1/0}"], True)
case("exact", "MathRayAgentIntersect", [V(0, 0, 0), V(5, 0, 0), '"box"'], f(0))
case("exact", "MathRayAgentIntersect", [V(-3, 0, 0), V(3, 0, 0), '"box"'], f(1))
case("exact", "MathRayAgentIntersect", [V(-3, 2, 0), V(6, 0, 0), '"box"'], None)
case("exact", "MathRayAgentIntersect", [V(-2, 0, 0), V(4, 0, 0), '"box"'], f(0.25))
case("exact", "MathRayAgentIntersect", [V(-2, 0, 0), V(4, 0, 0), '"nobody"'], None)
case("exact", "Quaternion", [], (f(0), f(0), f(0), f(1)))
case("exact", "Quaternion", [V(0, 0, 0)], (f(0), f(0), f(0), f(1)))
case("exact", "Quaternion", [f(1), f(2), f(3)], f(1), f(2), f(3))
case("exact", "VectorProject", [V(1, 2, 3), O], (f("nan"),) * 3)
case("exact", "MathPointLineDistance", [X, Y, Y], f("nan"))
case("exact", "MathRayPlaneIntersect", [O, X, Y, Y], O)
case("exact", "MathDoRayAndPlaneIntersect", [O, X, Y, Y], False)

# ---- drawn cases
rng = random.Random(28)


def rv(s=10.0):
    return V(rng.uniform(-s, s), rng.uniform(-s, s), rng.uniform(-s, s))


def rq():
    return qnormalize(tuple(f(rng.uniform(-1, 1)) for _ in range(4)))


def rn(s=10.0):
    return f(rng.uniform(-s, s))


for _ in range(6):
    a, b, c, d = rv(), rv(), rv(), rv()
    q1, q2 = rq(), rq()
    n = rn()
    t = f(rng.uniform(0, 1))
    case("exact", "VectorAdd", [a, b], add(a, b))
    case("exact", "VectorSubtract", [a, b], sub(a, b))
    case("exact", "VectorScale", [a, n], scale(a, n))
    case("exact", "VectorNegate", [a], scale(a, f(-1)))
    case("exact", "VectorDot", [a, b], dot(a, b))
    case("exact", "VectorCross", [a, b], cross(a, b))
    case("exact", "VectorLength", [a], length(a))
    case("exact", "VectorLengthSq", [a], dot(a, a))
    case("exact", "VectorDistance", [a, b], length(sub(a, b)))
    case("exact", "VectorDistanceSq", [a, b], dot(sub(a, b), sub(a, b)))
    case("exact", "VectorProject", [a, b], scale(b, dot(a, b) / dot(b, b)))
    case("exact", "VectorNormalize", [a], normalize(a))
    case("exact", "VectorSetLength", [a, n], with_length(a, n))
    case("exact", "VectorClamp", [a, f(3), f(1)], clamp(a, f(3), f(1)))
    case("exact", "VectorClamp", [scale(normalize(a), f(0.5)), f(3), f(1)], clamp(scale(normalize(a), f(0.5)), f(3), f(1)))
    case("ulp", "VectorGetPitchDelta", [a, b], angle_about(X, a, b))
    case("ulp", "VectorGetYawDelta", [a, b], angle_about(Y, a, b))
    case("ulp", "VectorGetRollDelta", [a, b], angle_about(Z, a, b))
    case("ulp", "Quaternion", [a], quat_from_direction(a))
    case("ulp", "Quaternion", [a, n], half_angle(normalize(a), n * f(0.5)))
    case("ulp", "QuaternionGetEuler", [q1], get_euler(q1))
    case("ulp", "QuaternionGetForward", [q1], rotate(q1, Z))
    case("ulp", "QuaternionSlerp", [q1, q2, t], slerp(q1, q2, t))
    case("exact", "QuaternionComposite", [q1, q2], composite(q1, q2))
    case("ulp", "MathRotateAroundAxis", [a, normalize(b), n * f(30)], rotate_around(a, normalize(b), n * f(30)))
    case("ulp", "MathGetEulars", [a], eulars(a))
    case("exact", "MathPointLineDistance", [a, b, c], point_line(a, b, c))
    case("exact", "MathRayPlaneIntersect", [a, b, c, d], ray_plane(a, b, c, d))
    case("exact", "MathDoRayAndPlaneIntersect", [a, b, c, d], bool(dot(d, b) != 0))

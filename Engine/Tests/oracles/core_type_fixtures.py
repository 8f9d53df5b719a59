#!/usr/bin/env python3
"""Meta-stream fixtures of the core value types and the small registered
types, built with the independent writer in metastream.py.

  core_type_fixtures.py write-all   one line per fixture: "NAME HEX"
                                    (plain format 3, debug strings and
                                    block sizes on)

Layouts, from the types' descriptions:
- Vector3 and Quaternion write their components as raw floats, with no
  block around them and no entry in the class-version table.
- Vector2, Color and Flags are written member by member, but their types
  carry the no-block flag, so as members they get no block and their
  version CRC starts with the unblocked word.
- BinaryBuffer writes its 32-bit size and its bytes, no version entry.
- Every other class is written member by member (blocked), with an entry in
  the version table.
The values mirror the samples in Engine/Tests/meta/CoreTypeMetaTests.cpp and
RegisteredTypeTests.cpp.
"""
import struct
import sys

import metastream as ms
import metastream_fixtures as fx


class Raw:
    """A fixed run of floats written by the type's own Serialize."""
    blocked = False

    def __init__(self, names):
        self.names = names
        self.crc = ms.version_crc(False, [(n, ms.SCALAR_CRC) for n in names])

    def write(self, w, values):
        assert len(values) == len(self.names)
        for v in values:
            w.scalar("f", v)


class Loose(fx.Class):
    """Member by member, of a type that carries the no-block flag."""
    blocked = False

    def __init__(self, raw_name, members):
        super().__init__(raw_name, members)
        self.crc = ms.version_crc(False, [(n, t.crc) for n, t, _ in members])


class Buffer:
    """BinaryBuffer: the size, then the bytes."""
    blocked = True
    crc = ms.version_crc(True, [("mDataSize", ms.SCALAR_CRC)])

    def write(self, w, data):
        w.scalar("i", len(data))
        w.raw(data)


class Trailing:
    """A class written member by member, then raw bytes of its own
    (Z7VertexSampleDataBase: the vertex data after its two counts)."""
    blocked = True

    def __init__(self, raw_name, members):
        self.inner = fx.Class(raw_name, members)
        self.crc = self.inner.crc

    def write(self, w, values):
        self.inner.write(w, values[:-1])
        w.raw(values[-1])


INT, FLOAT = fx.INT, fx.FLOAT


def floats(*names):
    return [(n, FLOAT, False) for n in names]


VECTOR2 = Loose("class Vector2", floats("x", "y"))
VECTOR3 = Raw(["x", "y", "z"])
QUATERNION = Raw(["x", "y", "z", "w"])
POLAR = fx.Class("class Polar", floats("mR", "mTheta", "mPhi"))
TRANSFORM = fx.Class("class Transform", [("mRot", QUATERNION, False), ("mTrans", VECTOR3, False)])
COLOR = Loose("class Color", floats("r", "g", "b", "a"))
FLAGS = Loose("class Flags", [("mFlags", INT, False)])
GENERATOR = fx.Class("class UID::Generator", [("miNextUniqueID", INT, False)])
OWNER = fx.Class("class UID::Owner", [("miUniqueID", INT, False)])
# Described (and so written) left, right, top, bottom.
RECT = fx.Class("class Rect", [("left", INT, False), ("right", INT, False), ("top", INT, False),
                               ("bottom", INT, False)])
BUFFER = Buffer()

HOLDER = fx.Class("struct FxMathHolder", [
    ("mPosition", VECTOR3, False), ("mRotation", QUATERNION, False), ("mTint", COLOR, False),
    ("mAim", POLAR, False), ("mPlacement", TRANSFORM, False), ("mFlags", FLAGS, False), ("mBytes", BUFFER, False),
    ("mSize", VECTOR2, False)])

# The small registered types of the other subsystems.
TEXT_ALIGNMENT = fx.Class("class TextAlignmentType", [("mAlignmentType", INT, False)])
LIGHT_TYPE = fx.Class("class LightType", [("mLightType", INT, False)])
EXCHANGE_ENTRY = fx.Class("class DlgNodeExchange::Entry", [("mID", INT, False), ("mType", INT, False)])
IDLE_TRANSITION = fx.Class("class IdleTransitionSettings",
                           [("mTransitionTime", FLOAT, False), ("mTransitionStyleDummy", INT, False)])
PARAMETER_LOCATION = fx.Class("class Z7EffectBinaryDataCg::ParameterLocation",
                              [("mParameter", INT, False), ("mLocation", INT, False)])
PARAMETER_OFFSETS = fx.Class("class Z7EffectBinaryDataCg::ParameterOffsets", [
    ("mParameter", INT, False), ("mArrayIndex", INT, False), ("mOffsetCount", INT, False),
    ("mFirstOffset", INT, False)])
CONSTRAINT = fx.Class("class Procedural_LookAt::Constraint", floats(
    "mMaxLeftRight", "mMinLeftRight", "mMaxUp", "mMinUp", "mLeftRightFixedOffsset", "mUpDownFixedOffsset"))
EFFECT_DATA = fx.Class("class Z7EffectBinaryData", [("mPlatform", INT, False), ("mVariance", fx.Scalar("I"), False)])
VERTEX_SAMPLES = Trailing("class Z7VertexSampleDataBase", [("mNumVerts", INT, False), ("mVertSize", INT, False)])

QUAT_SAMPLE = [0.0, 0.5, -0.5, 0.75]
FIXTURES = {
    "vector2": (VECTOR2, [1.5, -2.0]),
    "vector3": (VECTOR3, [1.5, -2.25, 3.0]),
    "quaternion": (QUATERNION, QUAT_SAMPLE),
    "polar": (POLAR, [2.0, 0.25, -0.5]),
    "transform": (TRANSFORM, [QUAT_SAMPLE, [1.0, 2.0, -3.0]]),
    "color": (COLOR, [1.0, 0.5, 0.25, 0.75]),
    "flags": (FLAGS, [0x12345]),
    "generator": (GENERATOR, [42]),
    "owner": (OWNER, [7]),
    "rect": (RECT, [1, 3, 2, -4]),
    "buffer": (BUFFER, b"\x00\x01binary\xff"),
    "empty-buffer": (BUFFER, b""),
    "colors": (fx.DCArray(COLOR), [[0.0, 0.0, 0.0, 1.0], [0.25, 0.5, 0.75, 1.0]]),
    "transforms": (fx.DCArray(TRANSFORM), [[[0.0, 0.0, 0.0, 1.0], [0.0, 0.0, 0.0]], [QUAT_SAMPLE, [4.0, 5.0, 6.0]]]),
    "vectors2": (fx.DCArray(VECTOR2), [[1.0, 2.0], [-3.0, 0.5], [0.0, 0.0]]),
    "holder": (HOLDER, [[1.5, -2.25, 3.0], QUAT_SAMPLE, [1.0, 0.5, 0.25, 0.75], [2.0, 0.25, -0.5],
                        [QUAT_SAMPLE, [1.0, 2.0, -3.0]], [5], b"abc", [8.0, 9.0]]),
    "text-alignment": (TEXT_ALIGNMENT, [16]),
    "light-type": (LIGHT_TYPE, [6]),
    "exchange-entry": (EXCHANGE_ENTRY, [12, 2]),
    "idle-transition": (IDLE_TRANSITION, [0.5, 7]),
    "parameter-location": (PARAMETER_LOCATION, [3, 9]),
    "parameter-offsets": (PARAMETER_OFFSETS, [1, 2, 3, 4]),
    "constraint": (CONSTRAINT, [30.0, -30.0, 35.0, -20.0, 1.5, -2.5]),
    "effect-data": (EFFECT_DATA, [2, 0xDEADBEEF]),
    "vertex-samples": (VERTEX_SAMPLES, [2, 12, struct.pack("<6f", 1, 2, 3, 4, 5, 6)]),
    "vertex-samples-empty": (VERTEX_SAMPLES, [0, 12, b""]),
}


def write(name):
    layout, values = FIXTURES[name]
    w = ms.Writer()
    layout.write(w, values)
    return w.stream()


def main(argv):
    if argv[1:] != ["write-all"]:
        print(__doc__, file=sys.stderr)
        return 2
    for name in FIXTURES:
        print(name, write(name).hex())
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

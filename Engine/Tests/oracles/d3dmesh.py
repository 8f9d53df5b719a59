#!/usr/bin/env python3
"""Independent writer and reader of mesh files ("d3dmesh"), written from
the stored layout alone on top of metastream.py (the meta stream),
metastream_fixtures.py (classes, arrays, maps) and mesh_streams.py (the
compressed vertex and index streams).

A d3dmesh body is:
  the mesh's 38 members in order, each in a block unless its type is
    written without one (int, bool, float, Flags, Symbol, Vector2):
    mName, mVersion, mbDeformable, mbManualSort, mBoundingBox,
    mBoundingSphere, mTriangleSets, mVertexAnimations, mBonePalettes,
    mSkinningData, mBoneData, mbLightmaps, mbLowQualityRender,
    mbVertexAlphaSupport, mbMeshHasVertexAlpha, mTriangleStripState,
    mbMeshHasSmoothNormalsSupport, mAnimatedVertexCount, mFlags, the eight
    texture lists, mbToonRendering, mbToonLighting, three toon floats, three
    Vector2 scales, mToolAnimatedVertexEntries,
    mToolAnimatedVertexGroupEntries (a map written in key order), mToolProps;
  a triangle set is its 79 members, then one empty String (two when
    mbHasPixelShader_RemoveMe), then when mbHasOctree its octree:
    mNumIndexBuffers, the nodes depth first (a node's 8 members, then its 8
    children when mbHasChildren), then per buffer mNumIndex and the 16-bit
    indices;
  then the streams in this order, each when its mFlags bit is set: 0x1
    index buffer (record, then the indices, plain or compressed), 0x2
    positions, 0x4 normals, 0x10 blend weights, 0x20 blend indices, 0x40,
    0x80, 0x100, 0x200 texture coordinates, 0x400 tangents, 0x800 vertex
    alpha (only with mbVertexAlphaSupport), 0x8 smooth normals (only with
    mbMeshHasSmoothNormalsSupport), 0x200000 and 0x400000 the combined
    buffers; each a vertex-buffer record, then its vertex bytes or its
    compressed stream.
Compressed normals and tangents are stored against per-vertex reference
angles that a reader derives from the geometry read before them: averaged
face normals (tangents: UV tangents made orthogonal to the normals) of the
valid triangles of every triangle set, computed here in numpy.

  d3dmesh.py write DIR       writes every fixture as DIR/NAME.d3dmesh and
                             prints the values a reader must find in it
  d3dmesh.py same NAME FILE  exits 0 when FILE (written by the engine)
                             holds what fixture NAME holds
  d3dmesh.py damaged DIR     writes meshes a reader must refuse as
                             DIR/NAME.d3dmesh and prints "NAME REASON"
  d3dmesh.py corpus DIR      the fixtures, the damaged ones and the large
                             ones as seeds of fuzz_d3dmesh
  d3dmesh.py same-as-description DESC FILE
                             exits 0 when FILE holds the mesh that the
                             meshtool description DESC describes (vertices
                             "v x y z nx ny nz u v", triangles "t a b c",
                             sets "set first count [texture]")

Printed lines: "NAME member VALUE" for members, "NAME slot SLOT N HEX" for
the floats a buffer's attribute slot reads back as (N per vertex), "NAME
indices HEX" for the index buffer.
"""
import copy
import os
import struct
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import core_type_fixtures as ct  # noqa: E402
import mesh_streams as msr  # noqa: E402
import metastream as ms  # noqa: E402
import metastream_fixtures as fx  # noqa: E402
from crc64 import symbol  # noqa: E402

F32 = np.float32


class Floats:
    """A fixed run of floats, no block (Vector3, Quaternion)."""
    blocked = False

    def __init__(self, *names):
        self.n = len(names)
        self.crc = ms.version_crc(False, [(n, ms.SCALAR_CRC) for n in names])

    def write(self, w, v):
        w.raw(struct.pack("<%df" % self.n, *v))

    def read(self, r):
        return list(struct.unpack("<%df" % self.n, r.take(4 * self.n)))


class Handle:
    """A resource handle: the resource name as a String."""
    blocked = True
    crc = ms.version_crc(True, [("Baseclass_HandleBase", ms.BLOCKED_EMPTY_CRC)])

    def write(self, w, v):
        w.string(v)

    def read(self, r):
        return r.string().decode("latin-1")


class ToolProps:
    blocked = True
    crc = ms.version_crc(True, [("mbHasProps", ms.SCALAR_CRC)])

    def write(self, w, v):
        w.raw(b"0")

    def read(self, r):
        return r.take(1) == b"1"


class Members:
    """A class written member by member whose values are dicts."""
    blocked = True

    def __init__(self, raw_name, members, defaults, hidden=()):
        self.names = [n for n, _ in members]
        # hidden: members described but not stored (they enter no CRC)
        self.cls = fx.Class(raw_name, [(n, t, False) for n, t in members])
        self.crc = self.cls.crc
        self.defaults = defaults

    def new(self, **values):
        v = copy.deepcopy(self.defaults)
        v.update(values)
        return v

    def write(self, w, v):
        full = self.new(**v)
        self.cls.write(w, [full[n] for n in self.names])

    def read(self, r):
        return dict(zip(self.names, self.cls.read(r)))


I, U, F, B, S, T = fx.INT, fx.Scalar("I"), fx.FLOAT, fx.Bool(), fx.Sym(), fx.Text()
U16 = fx.Scalar("H")
VEC2, VEC3, QUAT, COLOR, FLAGS = ct.VECTOR2, Floats("x", "y", "z"), Floats("x", "y", "z", "w"), ct.COLOR, ct.FLAGS
TEX = Handle()
BOX = Members("class BoundingBox", [("mMin", VEC3), ("mMax", VEC3)], {"mMin": [0, 0, 0], "mMax": [0, 0, 0]})
SPHERE = Members("class Sphere", [("mCenter", VEC3), ("mRadius", F)], {"mCenter": [0, 0, 0], "mRadius": 0.0})
TRANSFORM = Members("class Transform", [("mRot", QUAT), ("mTrans", VEC3)],
                    {"mRot": [0, 0, 0, 1], "mTrans": [0, 0, 0]})


class BoxValue:
    """BoundingBox and Sphere members as plain lists."""
    blocked = True

    def __init__(self, members):
        self.m = members
        self.crc = members.crc

    def write(self, w, v):
        self.m.write(w, dict(zip(self.m.names, v)))

    def read(self, r):
        d = self.m.read(r)
        return [d[n] for n in self.m.names]


BOXV, SPHEREV, TRANSFORMV = BoxValue(BOX), BoxValue(SPHERE), BoxValue(TRANSFORM)
SYMFLOAT = fx.Map(S, F)
DARRAY_INT = fx.DArray(I)

WHITE, BLACK, RED = [1.0, 1.0, 1.0, 1.0], [0.0, 0.0, 0.0, 1.0], [1.0, 0.0, 0.0, 1.0]
TS_MEMBERS = (
    [("mVertexShaderName", S), ("mPixelShaderName", S), ("mBonePaletteIndex", I), ("mBoneMatrixIndex", I),
     ("mGeometryFormat", I), ("mMinVertIndex", I), ("mMaxVertIndex", I), ("mStartIndex", I), ("mNumPrimitives", I),
     ("mLightingGroup", S), ("mBoundingBox", BOXV), ("mBoundingSphere", SPHEREV)]
    + [(n, I) for n in ("mDiffuseTextureIndex", "mLightMapTextureIndex", "mDetailTextureIndex",
                        "mDetailBumpTextureIndex", "mNormalTextureIndex", "mEnvTextureIndex", "mSpecularTextureIndex",
                        "mSSSTextureIndex")]
    + [(n, TEX) for n in ("mhDiffuseMap", "mhSpecularColorMap", "mhDetailMap", "mhDetailBumpMap", "mhLightMap",
                          "mhBumpMap", "mhAmbientMap", "mhOutlineDiscontinuityMap", "mhToonLightQuantized")]
    + [("mbHasPixelShader_RemoveMe", B), ("mTriStrips", fx.DCArray(U16)), ("mNumTotalIndices", I),
       ("mbDoubleSided", B), ("mbBumpEffectsSpecular", B), ("mfBumpHeight", F), ("mfDetailBumpHeight", F),
       ("mbBumpAsNormalMap", B), ("mbDetailBumpAsNormalMap", B), ("mhEnvMap", TEX), ("mfEccentricity", F),
       ("mSpecularColor", COLOR), ("mAmbientColor", COLOR), ("mbSelfIlluminated", B), ("mToonMaterialColor", COLOR),
       ("mToonOutlineColor", COLOR), ("mToonOutlineSize", F), ("mToonOffset", VEC2), ("mToonEnvLighting", B),
       ("mToonNoNormalDeform", B), ("mNeedSWSkinning", B), ("mNeedComputeOutline", B), ("mNeedRenderOutline", B),
       ("mToonMaxZConstOutlineSize", F), ("mToonMinZConstOutlineSize", F), ("mGlowIntensity", F),
       ("mReceiveShadowIntensity", F), ("mReceiveShadows", B), ("mCastShadows", B), ("mAlphaMode", I),
       ("mfReflectivity", F), ("mToonNumShades", I), ("mbToonRendering", B), ("mbVertexAnimation", B),
       ("mUVGenMode", I), ("mUVScreenSpaceScaling", F), ("mUVScreenSpaceZoom", B), ("mbHasOctree", B),
       ("mSpecularOnAlpha", F), ("mToonSphericalNormals", B), ("mToonSphericalNormalBoneName", T),
       ("mbVertexAlpha", B), ("mbCameraFacing", B), ("mCameraFacingType", I), ("mLocalTransform", TRANSFORMV),
       ("mbHasLocalTransform", B), ("mSubsurfaceScateringRadius", F), ("mhSubsurfaceScateringMap", TEX),
       ("mOverride3DAlpha", B), ("mDiffuseColor", COLOR)])
assert len(TS_MEMBERS) == 79
TS_DEFAULTS = {n: (0 if t in (I, S) else False if t is B else 0.0 if t is F else "" if t in (TEX, T) else None)
               for n, t in TS_MEMBERS}
TS_DEFAULTS.update(
    mBonePaletteIndex=-1, mBoneMatrixIndex=-1, mLightingGroup=symbol("default"),
    mBoundingBox=[[0, 0, 0], [0, 0, 0]], mBoundingSphere=[[0, 0, 0], 0.0], mTriStrips=[], mbBumpEffectsSpecular=True,
    mfBumpHeight=1.0, mfDetailBumpHeight=1.0, mSpecularColor=BLACK, mAmbientColor=BLACK, mToonMaterialColor=BLACK,
    mToonOutlineColor=RED, mToonOutlineSize=3.0, mToonOffset=[0.0, 0.0], mToonMaxZConstOutlineSize=5.0,
    mToonMinZConstOutlineSize=2.0, mReceiveShadowIntensity=-1.0, mReceiveShadows=True, mCastShadows=True,
    mAlphaMode=3, mToonNumShades=3, mUVScreenSpaceScaling=0.5, mUVScreenSpaceZoom=True,
    mLocalTransform=[[0, 0, 0, 1], [0, 0, 0]], mDiffuseColor=WHITE)
for _n in ("mDiffuseTextureIndex", "mLightMapTextureIndex", "mDetailTextureIndex", "mDetailBumpTextureIndex",
           "mNormalTextureIndex", "mEnvTextureIndex", "mSpecularTextureIndex", "mSSSTextureIndex"):
    TS_DEFAULTS[_n] = -1
TS = Members("class D3DMesh::TriangleSet", TS_MEMBERS, TS_DEFAULTS)

OCTREE = fx.Class("class Octree_Triangles", [("mNumIndexBuffers", I, False)])
NODE_MEMBERS = [("mBoundingBox", BOXV), ("mbHasIndexBuffer", B), ("mbHasChildren", B),
                ("mNumDuplicatedTrianges", I), ("mPercentageDuplicatedTriangles", F), ("mBeginIndex", I),
                ("mNumPrimitives", I), ("mIndexBufferID", I)]
NODE = Members("class Octree_Triangles::OTNode", NODE_MEMBERS,
               {"mBoundingBox": [[0, 0, 0], [0, 0, 0]], "mbHasIndexBuffer": False, "mbHasChildren": False,
                "mNumDuplicatedTrianges": 0, "mPercentageDuplicatedTriangles": 0.0, "mBeginIndex": 0,
                "mNumPrimitives": 0, "mIndexBufferID": 0})
SWIB = fx.Class("class Octree_Triangles::SWIndexBuffer", [("mNumIndex", I, False)])


def write_node(w, node):
    NODE.write(w, {k: v for k, v in node.items() if k != "children"})
    if node.get("mbHasChildren"):
        for child in node["children"]:
            write_node(w, child)


def read_node(r):
    node = NODE.read(r)
    if node["mbHasChildren"]:
        node["children"] = [read_node(r) for _ in range(8)]
    return node


def write_octree(w, tree):
    OCTREE.write(w, [len(tree["buffers"])])
    write_node(w, tree["root"])
    for buf in tree["buffers"]:
        SWIB.write(w, [len(buf)])
        w.raw(struct.pack("<%dH" % len(buf), *buf))


def read_octree(r):
    (count,) = OCTREE.read(r)
    root = read_node(r)
    buffers = []
    for _ in range(count):
        (n,) = SWIB.read(r)
        buffers.append(list(struct.unpack("<%dH" % n, r.take(2 * n))))
    return {"root": root, "buffers": buffers}


class TriangleSet:
    blocked = True
    crc = TS.crc

    def write(self, w, v):
        TS.write(w, v)
        w.string(b"")
        if v.get("mbHasPixelShader_RemoveMe"):
            w.string(b"")
        if v.get("mbHasOctree"):
            write_octree(w, v["octree"])

    def read(self, r):
        v = TS.read(r)
        r.string()
        if v["mbHasPixelShader_RemoveMe"]:
            r.string()
        if v["mbHasOctree"]:
            v["octree"] = read_octree(r)
        return v


TEXTURE = Members("class D3DMesh::Texture",
                  [("mName", TEX), ("mBoundingBox", BOXV), ("mBoundingSphere", SPHEREV),
                   ("mMaxObjAreaPerUVArea", F), ("mbHasLightmap", B), ("mbHasNonLightmap", B)],
                  {"mName": "", "mBoundingBox": [[0, 0, 0], [0, 0, 0]], "mBoundingSphere": [[0, 0, 0], 0.0],
                   "mMaxObjAreaPerUVArea": -1.0, "mbHasLightmap": False, "mbHasNonLightmap": False})
PALETTE_ENTRY = Members("class D3DMesh::PaletteEntry", [("mBoneName", S)], {"mBoneName": 0})
BONE_ENTRY = Members("class D3DMesh::BoneEntry", [("mBoneName", S), ("mTextureIndex", U)],
                     {"mBoneName": 0, "mTextureIndex": 0})
SKINNING_ENTRY = Members("class D3DMesh::SkinningEntry",
                         [("mNumVerts", U), ("mBoneCount", U), ("mTextureIndex", U),
                          ("mBoneIndex", fx.Fixed(U16, 3))],
                         {"mNumVerts": 0, "mBoneCount": 0, "mTextureIndex": 0, "mBoneIndex": [0, 0, 0]})
VERTEX_ANIMATION = Members("class D3DMesh::VertexAnimation",
                           [("mName", S), ("mResourceGroupMembership", SYMFLOAT), ("mStartIndex", I),
                            ("mNumVertices", I)],
                           {"mName": 0, "mResourceGroupMembership": [], "mStartIndex": 0, "mNumVertices": 0})
ANIMATED_ENTRY = Members("class D3DMesh::AnimatedVertexEntry",
                         [("mGroupName", S), ("mSubGroupName", S), ("mBufferIndices", DARRAY_INT),
                          ("mResourceGroupMembership", SYMFLOAT), ("mBufferOffset", I)],
                         {"mGroupName": 0, "mSubGroupName": 0, "mBufferIndices": [], "mResourceGroupMembership": [],
                          "mBufferOffset": -1})
SUB_GROUP = Members("class D3DMesh::AnimatedVertexSubGroupEntry",
                    [("mName", S), ("mResourceGroupMembership", SYMFLOAT), ("mVertexIndices", DARRAY_INT),
                     ("mVertexOffset", I), ("mNumVertices", I)],
                    {"mName": 0, "mResourceGroupMembership": [], "mVertexIndices": [], "mVertexOffset": -1,
                     "mNumVertices": -1})


class DictMap(fx.Map):
    """A map whose values are dicts: sorted by key only."""

    def write(self, w, items):
        w.scalar("i", len(items))
        for k, v in sorted(items, key=lambda kv: kv[0]):
            self.key.write(w, k)
            self.value.write(w, v)


GROUP = Members("class D3DMesh::AnimatedVertexGroupEntry",
                [("mName", S), ("mSubEntries", DictMap(S, SUB_GROUP)), ("mVertexOffset", I)],
                {"mName": 0, "mSubEntries": [], "mVertexOffset": -1})
TEXTURES = fx.DCArray(TEXTURE)
TEXTURE_LISTS = ["mDiffuseTextures", "mDetailTextures", "mDetailBumpTextures", "mLightmapTextures",
                 "mBumpmapTextures", "mEnvironmentTextures", "mSpecularTextures", "mSSSTextures"]
MESH_MEMBERS = (
    [("mName", T), ("mVersion", I), ("mbDeformable", B), ("mbManualSort", B), ("mBoundingBox", BOXV),
     ("mBoundingSphere", SPHEREV), ("mTriangleSets", fx.DCArray(TriangleSet())),
     ("mVertexAnimations", fx.DCArray(VERTEX_ANIMATION)),
     ("mBonePalettes", fx.DCArray(fx.DCArray(PALETTE_ENTRY))), ("mSkinningData", fx.DCArray(SKINNING_ENTRY)),
     ("mBoneData", fx.DCArray(BONE_ENTRY)), ("mbLightmaps", B), ("mbLowQualityRender", B),
     ("mbVertexAlphaSupport", B), ("mbMeshHasVertexAlpha", B), ("mTriangleStripState", I),
     ("mbMeshHasSmoothNormalsSupport", B), ("mAnimatedVertexCount", I), ("mFlags", FLAGS)]
    + [(n, TEXTURES) for n in TEXTURE_LISTS]
    + [("mbToonRendering", B), ("mbToonLighting", B), ("mToonOutlineSize", F), ("mToonMaxZConstOutlineSize", F),
       ("mToonMinZConstOutlineSize", F), ("mDiffuseScale", VEC2), ("mLightMapScale", VEC2), ("mDetailScale", VEC2),
       ("mToolAnimatedVertexEntries", fx.DCArray(ANIMATED_ENTRY)),
       ("mToolAnimatedVertexGroupEntries", DictMap(S, GROUP)), ("mToolProps", ToolProps())])
assert len(MESH_MEMBERS) == 38
MESH_DEFAULTS = {n: [] for n, _ in MESH_MEMBERS}
MESH_DEFAULTS.update(
    mName="", mVersion=2, mbDeformable=False, mbManualSort=True, mBoundingBox=[[0, 0, 0], [0, 0, 0]],
    mBoundingSphere=[[0, 0, 0], 0.0], mbLightmaps=False, mbLowQualityRender=False, mbVertexAlphaSupport=False,
    mbMeshHasVertexAlpha=False, mTriangleStripState=1, mbMeshHasSmoothNormalsSupport=False, mAnimatedVertexCount=0,
    mFlags=[0], mbToonRendering=False, mbToonLighting=False, mToonOutlineSize=0.0, mToonMaxZConstOutlineSize=0.0,
    mToonMinZConstOutlineSize=0.0, mDiffuseScale=[1.0, 1.0], mLightMapScale=[1.0, 1.0], mDetailScale=[1.0, 1.0],
    mToolProps=False)
MESH = Members("class D3DMesh", MESH_MEMBERS, MESH_DEFAULTS)

# ---- buffer records and streams

INDEX_RECORD = fx.Class("class Z7IndexBuffer", [("mbLocked", B, False), ("mFormat", I, False),
                                                ("mNumIndicies", I, False), ("mFlags", FLAGS, False),
                                                ("mUsage", I, False)])
COMPONENT = fx.Class("class Z7VertexComponent", [("mOffset", I, False), ("mCount", I, False), ("mType", I, False)])
VERTEX_RECORD = fx.Class("class Z7VertexBuffer", [("mNumVerts", I, False), ("mVertSize", I, False),
                                                  ("mType", I, False), ("mFlags", FLAGS, False), ("mUsage", I, False),
                                                  ("mVertexComponents", fx.Fixed(COMPONENT, 13), False)])
# (bit, stream key, attribute slot the reader gives it, components)
STREAMS = [(0x2, "position", 0, 3), (0x4, "normal", 2, 3), (0x10, "weights", 3, 3), (0x20, "bindex", 4, 4),
           (0x40, "uv0", 1, 2), (0x80, "uv1", 9, 2), (0x100, "uv2", 10, 2), (0x200, "uv3", None, 2),
           (0x400, "tangent", 7, 3), (0x800, "alpha", 5, 1), (0x8, "smooth", 8, 3), (0x200000, "combined0", None, 0),
           (0x400000, "combined1", None, 0)]


def write_vertex_record(w, count, stride, slots, compressed=False):
    comps = [[0, 0, 0] for _ in range(13)]
    for slot, (offset, n, t) in slots.items():
        comps[slot] = [offset, n, t]
    VERTEX_RECORD.write(w, [count, stride, 0, [1 if compressed else 0], 0, comps])


def read_vertex_record(r):
    count, stride, vtype, flags, usage, comps = VERTEX_RECORD.read(r)
    return {"count": count, "stride": stride, "type": vtype, "compressed": bool(flags[0] & 1), "comps": comps}


# ---- reference angles (numpy, float32 as the engine keeps them)

def valid_triangles(sets, indices, count):
    for s in sets:
        start, n = s.get("mStartIndex", 0), s.get("mNumPrimitives", 0)
        if start < 0 or n <= 0 or start + 3 * n > len(indices):
            continue
        for t in range(n):
            tri = indices[start + 3 * t:start + 3 * t + 3]
            if all(i < count for i in tri):
                yield tri


def to_spherical(n):
    x, y, z = (F32(c) for c in n)
    theta = F32(0) if x == 0 and y == 0 else F32(np.arctan2(y, x))
    phi = F32(0) if z >= 1 else F32(3.14159265) if z <= -1 else F32(np.arccos(z))
    return theta, phi


def normalised(v):
    length = F32(np.sqrt(F32(v @ v)))
    return (v * F32(F32(1) / length)).astype(F32) if length >= F32(1e-20) else v


def normal_angles(positions, indices, sets):
    count = len(positions)
    P = np.asarray(positions, F32)
    sums = np.zeros((count, 3), F32)
    counts = np.zeros(count, int)
    for a, b, c in valid_triangles(sets, indices, count):
        n = normalised(np.cross(P[a] - P[b], P[a] - P[c]).astype(F32))
        for v in (a, b, c):
            sums[v] += n
            counts[v] += 1
    out = []
    for v in range(count):
        if counts[v]:
            out.append(to_spherical(normalised((sums[v] * F32(F32(1) / F32(counts[v]))).astype(F32))))
        else:
            out.append(out[-1] if v else (F32(0), F32(0)))
    return np.asarray(out, F32)


def tangent_angles(positions, normals, uvs, indices, sets):
    count = len(positions)
    P, N, UV = np.asarray(positions, F32), np.asarray(normals, F32), np.asarray(uvs, F32)
    sums = np.zeros((count, 3), F32)
    for a, b, c in valid_triangles(sets, indices, count):
        e1, e2 = P[b] - P[a], P[c] - P[a]
        du1, du2 = UV[b][0] - UV[a][0], UV[c][0] - UV[a][0]
        dv1, dv2 = UV[b][1] - UV[a][1], UV[c][1] - UV[a][1]
        d = F32(dv2 * du1 - dv1 * du2)
        r = F32(1) / d if d != 0 else F32(1)
        t = ((e1 * dv2 - e2 * dv1) * r).astype(F32)
        for v in (a, b, c):
            sums[v] += t
    return np.asarray([to_spherical(normalised((sums[v] - N[v] * F32(sums[v] @ N[v])).astype(F32)))
                       for v in range(count)], F32)


def spherical_to_normal(a):
    return [F32(np.cos(a[0]) * np.sin(a[1])), F32(np.sin(a[0]) * np.sin(a[1])), F32(np.cos(a[1]))]


# ---- fixtures

def plain_stream(values, stride):
    data = np.asarray(values, "<f4").tobytes()
    assert len(data) % stride == 0
    return data


def box_geometry():
    """A unit cube as 24 vertices (four per face) and 12 triangles."""
    faces = [((1, 0, 0), (0, 1, 0), (0, 0, 1)), ((-1, 0, 0), (0, 0, 1), (0, 1, 0)),
             ((0, 1, 0), (0, 0, 1), (1, 0, 0)), ((0, -1, 0), (1, 0, 0), (0, 0, 1)),
             ((0, 0, 1), (1, 0, 0), (0, 1, 0)), ((0, 0, -1), (0, 1, 0), (1, 0, 0))]
    pos, nrm, uv, idx = [], [], [], []
    for n, u, v in faces:
        n, u, v = (np.asarray(x, F32) for x in (n, u, v))
        base = len(pos)
        for su, sv in ((-1, -1), (1, -1), (-1, 1), (1, 1)):
            pos.append(list((n + u * su + v * sv) * F32(0.5)))
            nrm.append(list(n))
            uv.append([F32((su + 1) / 2), F32((sv + 1) / 2)])
        idx += [base, base + 1, base + 2, base + 2, base + 1, base + 3]
    return pos, nrm, uv, idx


def fixtures():
    rng = np.random.default_rng(53)
    out = {}
    pos, nrm, uv, idx = box_geometry()
    sets = [dict(mNumPrimitives=6, mDiffuseTextureIndex=0, mhDiffuseMap="kzg_splash_01.d3dtx", mMaxVertIndex=11),
            dict(mStartIndex=18, mNumPrimitives=6, mAlphaMode=1, mbHasPixelShader_RemoveMe=True,
                 mToonSphericalNormalBoneName="head", mTriStrips=[1, 2, 3],
                 mLocalTransform=[[0, 0.6, 0, 0.8], [1, 2, 3]], mLightingGroup=symbol("rim"))]
    groups = [(symbol(n), dict(mName=symbol(n), mVertexOffset=i,
                                mSubEntries=[(symbol("s"), dict(mName=symbol("s"), mVertexIndices=[i, 7],
                                                                mResourceGroupMembership=[(symbol("g"), 0.25)]))]))
              for i, n in enumerate(["zeta", "alpha", "mid"])]
    out["plain"] = dict(
        members=dict(mName="plain.d3dmesh", mTriangleSets=sets, mAnimatedVertexCount=4,
                     mVertexAnimations=[dict(mName=symbol("blink"), mStartIndex=1, mNumVertices=3,
                                             mResourceGroupMembership=[(symbol("face"), 0.5)])],
                     mBonePalettes=[[dict(mBoneName=symbol("root")), dict(mBoneName=symbol("spine"))]],
                     mSkinningData=[dict(mNumVerts=24, mBoneCount=1, mBoneIndex=[4, 5, 6])],
                     mBoneData=[dict(mBoneName=symbol("root"), mTextureIndex=2)],
                     mDiffuseTextures=[dict(mName="kzg_splash_01.d3dtx", mMaxObjAreaPerUVArea=2.5,
                                            mbHasNonLightmap=True)],
                     mToolAnimatedVertexEntries=[dict(mGroupName=symbol("zeta"), mBufferIndices=[3, 1],
                                                      mBufferOffset=5)],
                     mToolAnimatedVertexGroupEntries=groups, mBoundingBox=[[-0.5] * 3, [0.5] * 3],
                     mBoundingSphere=[[0, 0, 0], 0.8660254]),
        streams=dict(index=dict(indices=idx), position=dict(values=pos, stride=12),
                     normal=dict(values=nrm, stride=12), uv0=dict(values=uv, stride=8)))
    # Compressed indices, normals and tangents over plain positions and UVs.
    ang = normal_angles(pos, idx, sets)
    target_n = np.asarray([to_spherical(n) for n in nrm], F32)
    flags = [0] * 24
    flags[5] = 1
    ns, nexp = msr.delta_stream("normals", target_n, [(23, "raw", 12, 12)], ref=ang, flags=flags, smax=8.0)
    # The tangents' angles rest on the normals as the reader decoded them.
    tan = tangent_angles(pos, np.asarray(nexp, F32).reshape(-1, 3), uv, idx, sets)
    ts, texp = msr.delta_stream("normals", tan, [(23, 40, 10, 10)], ref=tan, flags=[0] * 24, smax=8.0)
    out["compressed"] = dict(
        members=dict(mName="compressed.d3dmesh", mTriangleSets=sets),
        streams=dict(index=dict(indices=idx, compressed=msr.index_stream(idx, [(5, 35)])),
                     position=dict(values=pos, stride=12), normal=dict(stream=ns, expect=nexp, stride=12),
                     uv0=dict(values=uv, stride=8), tangent=dict(stream=ts, expect=texp, stride=12)))
    # Compressed normals without positions or indices: zero reference angles.
    zs, zexp = msr.delta_stream("normals", target_n[:4], [(3, "raw", 12, 12)], ref=np.zeros((4, 2), F32),
                                flags=[0] * 4, smax=8.0)
    out["normals-alone"] = dict(members=dict(mName="alone.d3dmesh"),
                                streams=dict(normal=dict(stream=zs, expect=zexp, stride=12)))
    # Bit 0x800 without alpha support: no alpha stream; the UVs after it.
    out["alpha-unsupported"] = dict(
        members=dict(mName="alpha.d3dmesh", mFlags=[0x800], mbVertexAlphaSupport=False),
        streams=dict(position=dict(values=pos[:3], stride=12), uv1=dict(values=uv[:3], stride=8)))
    # Bit 0x10 with mbDeformable false: read as deformable.
    w = rng.uniform(0, 1, (3, 3)).astype(F32)
    out["deformable"] = dict(members=dict(mName="deformable.d3dmesh", mbDeformable=False),
                             streams=dict(position=dict(values=pos[:3], stride=12),
                                          weights=dict(values=w, stride=12)))
    # A two-level octree on the first triangle set.
    child = dict(mBoundingBox=[[0, 0, 0], [0.5, 0.5, 0.5]], mbHasIndexBuffer=True, mNumPrimitives=1,
                 mBeginIndex=3, mIndexBufferID=0)
    leaf = dict(mBoundingBox=[[0, 0, 0], [0.25, 0.25, 0.25]], mbHasIndexBuffer=True, mNumPrimitives=1)
    mid = dict(child, mbHasChildren=True, mNumDuplicatedTrianges=2, mPercentageDuplicatedTriangles=12.5,
               children=[dict(leaf) for _ in range(8)])
    root = dict(mBoundingBox=[[-0.5] * 3, [0.5] * 3], mbHasChildren=True, children=[mid] + [dict(child)] * 7)
    tree_sets = [dict(sets[0], mbHasOctree=True, octree=dict(root=root, buffers=[idx[:6], []])),
                 dict(mAlphaMode=7)]
    out["octree"] = dict(members=dict(mName="octree.d3dmesh", mTriangleSets=tree_sets),
                         streams=dict(index=dict(indices=idx), position=dict(values=pos, stride=12)))
    return out


def write_mesh(fixture):
    w = ms.Writer()
    members = copy.deepcopy(fixture["members"])
    streams = fixture["streams"]
    flags = members.get("mFlags", [0])[0]
    if "index" in streams:
        flags |= 0x1
    for bit, key, _, _ in STREAMS:
        if key in streams:
            flags |= bit
    members["mFlags"] = [flags]
    if flags & 0x10 and "mbDeformable" not in members:
        members["mbDeformable"] = True
    MESH.write(w, members)
    if "index" in streams:
        s = streams["index"]
        packed = s.get("compressed")
        INDEX_RECORD.write(w, [False, 101, len(s["indices"]), [1 if packed else 0], 0])
        w.raw(packed if packed else struct.pack("<%dH" % len(s["indices"]), *s["indices"]))
    for bit, key, slot, n in STREAMS:
        if key not in streams:
            continue
        s = streams[key]
        if "stream" in s:
            count = s["count"] if "count" in s else len(s["expect"]) // n
            write_vertex_record(w, count, s["stride"], s.get("slots", {}), compressed=True)
            w.raw(s["stream"])
        elif "bytes" in s:
            write_vertex_record(w, len(s["bytes"]) // s["stride"], s["stride"], s.get("slots", {}))
            w.raw(s["bytes"])
        else:
            write_vertex_record(w, len(s["values"]), s["stride"], {})
            w.raw(plain_stream(s["values"], s["stride"]))
    return w.stream()


def damaged():
    """Meshes a reader must refuse, each with the reason it gives."""
    f = fixtures()
    pos, nrm, uv, idx = box_geometry()
    out = {}
    # float3 and S8 x2 at 12, stride 14: a device that widens S8 to S16
    # grows the slot in place (padded sizes 4 and 4), past the vertex.
    tight = b"".join(struct.pack("<3f", *p) + bytes([0x40, 0xC0]) for p in pos[:3])
    out["layout-converted-past-stride"] = (
        "a vertex layout whose converted attributes do not fit its stride",
        dict(members=dict(mName="tight.d3dmesh"),
             streams=dict(position=dict(bytes=tight, stride=14, slots={0: (0, 3, 1), 1: (12, 2, 2)}))))
    # Compressed tangents over normals and UVs of 2 vertices, positions of 24.
    c = f["compressed"]["streams"]
    out["tangents-over-short-buffers"] = (
        "a mesh whose vertex streams hold different vertex counts",
        dict(members=f["compressed"]["members"],
             streams=dict(index=c["index"], position=c["position"], normal=dict(values=nrm[:2], stride=12),
                          uv0=dict(values=uv[:2], stride=8), tangent=c["tangent"])))
    # A million compressed normals over the bits of four.
    alone = f["normals-alone"]["streams"]["normal"]
    out["compressed-count-past-bits"] = (
        "a compressed vertex stream with fewer bits than its vertex count needs",
        dict(members=dict(mName="many.d3dmesh"), streams=dict(normal=dict(alone, count=1000000))))
    out["compressed-indices-past-bits"] = (
        "a compressed index stream with fewer bits than its index count needs",
        dict(members=dict(mName="indices.d3dmesh"),
             streams=dict(index=dict(indices=[0] * 1000000, compressed=struct.pack("<HI", 7, 4) + bytes(4)))))
    # UVs of zero-width codes cost no bits: one block of 31-bit run length
    # gives 2^31 - 1 of them from 4 bytes; 2 million at 80 bytes is 160 MB.
    endless = bytes([0, 0, 0, 31]) + struct.pack("<4fI", 0, 1, 0.5, 0.5, 4) + b"\xff" * 4
    out["buffers-past-mesh-limit"] = (
        "a mesh whose buffers together are larger than a mesh may be",
        dict(members=dict(mName="large.d3dmesh"),
             streams=dict(uv0=dict(stream=endless, count=2000000, stride=80))))
    return out


def large():
    """Meshes a reader accepts whose few bytes fill buffers up to the mesh
    limit (128 MB): what a fuzz target must get through quickly."""
    # Four UV streams of zero-width codes, 4 Mi vertices of 8 bytes each.
    endless = bytes([0, 0, 0, 31]) + struct.pack("<4fI", 0, 1, 0.5, 0.5, 4) + b"\xff" * 4
    uvs = {key: dict(stream=endless, count=1 << 22, stride=8) for key in ("uv0", "uv1", "uv2", "uv3")}
    # One compressed position (an 81-bit frame header and a repeat bit, all
    # zero) at a stride of 128 MB, its vertex animated.
    position = dict(stream=struct.pack("<I", 12) + bytes(12), count=1, stride=128 << 20)
    return {
        "uvs-at-mesh-limit": dict(members=dict(mName="uvs.d3dmesh"), streams=uvs),
        "animated-position-at-mesh-limit": dict(members=dict(mName="wide.d3dmesh", mAnimatedVertexCount=1),
                                                streams=dict(position=position)),
    }


def read_mesh(data):
    """The members (a dict) and per stream its record and bytes (plain
    streams only: the engine cannot write compressed ones)."""
    r = ms.Reader(data)
    r.begin_block = r.begin_block  # blocks as the file has them
    members = MESH.read(r)
    flags = members["mFlags"][0]
    streams = {}
    if flags & 0x1:
        locked, fmt, count, iflags, usage = INDEX_RECORD.read(r)
        size = 2 if fmt == 101 else 4
        streams["index"] = dict(indices=list(struct.unpack("<%d%s" % (count, "H" if size == 2 else "I"),
                                                           r.take(size * count))))
    for bit, key, slot, n in STREAMS:
        if not flags & bit:
            continue
        if key == "alpha" and not members["mbVertexAlphaSupport"]:
            continue
        if key == "smooth" and not members["mbMeshHasSmoothNormalsSupport"]:
            continue
        rec = read_vertex_record(r)
        raw = r.take(rec["count"] * rec["stride"])
        rec["values"] = np.frombuffer(raw, "<f4").reshape(rec["count"], -1).tolist() if raw else []
        streams[key] = rec
    if not r.at_end():
        raise ms.FormatError("%d bytes after the streams" % (len(r.data) - r.pos))
    return members, streams


def expectations(name, fixture):
    lines = []
    m = MESH.new(**fixture["members"])
    streams = fixture["streams"]
    lines.append("%s member mTriangleSets %d" % (name, len(m["mTriangleSets"])))
    lines.append("%s member mVertexAnimations %d" % (name, len(m["mVertexAnimations"])))
    deformable = m["mbDeformable"] or "weights" in streams
    lines.append("%s member mbDeformable %d" % (name, int(deformable)))
    if "index" in streams:
        lines.append("%s indices %s" % (name, np.asarray(streams["index"]["indices"], "<u2").tobytes().hex()))
    for bit, key, slot, n in STREAMS:
        if key not in streams or slot is None:
            continue
        s = streams[key]
        values = s["expect"] if "expect" in s else np.asarray(s["values"], F32).ravel()
        if key == "weights":
            # blend weights read back as the three stored floats
            values = np.asarray(s["values"], F32).ravel()
        lines.append("%s slot %d %d %s" % (name, slot, n, msr.f32hex(values)))
    return lines


def canonical(value):
    """Floats to float32 and maps to sorted lists, for comparing."""
    if isinstance(value, dict):
        return {k: canonical(v) for k, v in value.items()}
    if isinstance(value, (list, tuple)):
        items = [canonical(v) for v in value]
        if items and all(isinstance(i, list) and len(i) == 2 and isinstance(i[0], int) for i in items):
            return sorted(items, key=lambda kv: kv[0])
        return items
    if isinstance(value, float) or isinstance(value, np.floating):
        return float(F32(value))
    if isinstance(value, np.integer):
        return int(value)
    if isinstance(value, bytes):
        return value.decode("latin-1")
    return value


def same(fixture, data, skip=()):
    """The fixture, as this reader reads the oracle's own file of it,
    against the file given (mFlags, mbDeformable and mVersion are the
    writer's to set; the vertex records' stream types are the reader's)."""
    expect, expect_streams = read_mesh(write_mesh(fixture))
    members, streams = read_mesh(data)
    problems = []
    for key in expect:
        if key in ("mFlags", "mbDeformable", "mVersion") + tuple(skip):
            continue
        if canonical(expect[key]) != canonical(members.get(key)):
            problems.append("member %s: fixture %r, file %r" % (key, expect[key], members.get(key)))
    if set(expect_streams) != set(streams):
        problems.append("streams %s, file %s" % (sorted(expect_streams), sorted(streams)))
    for key, s in expect_streams.items():
        got = streams.get(key, {})
        for field in ("indices", "values", "count", "stride"):
            if canonical(s.get(field)) != canonical(got.get(field)):
                problems.append("stream %s: %s differs" % (key, field))
    for p in problems:
        print(p)
    return not problems


def from_description(path, name):
    pos, nrm, uv, idx, sets, textures = [], [], [], [], [], []
    with open(path) as f:
        for line in f:
            words = line.split("#")[0].split()
            if not words:
                continue
            if words[0] == "v":
                v = [float(x) for x in words[1:9]]
                pos.append(v[0:3])
                nrm.append(v[3:6])
                uv.append(v[6:8])
            elif words[0] == "t":
                idx += [int(x) for x in words[1:4]]
            elif words[0] == "set":
                s = dict(mStartIndex=3 * int(words[1]), mNumPrimitives=int(words[2]))
                if len(words) > 3:
                    s.update(mDiffuseTextureIndex=len(textures), mhDiffuseMap=words[3])
                    textures.append(dict(mName=words[3], mbHasNonLightmap=True))
                sets.append(s)
    return dict(members=dict(mName=name, mTriangleSets=sets, mDiffuseTextures=textures),
                streams=dict(index=dict(indices=idx), position=dict(values=pos, stride=12),
                             normal=dict(values=nrm, stride=12), uv0=dict(values=uv, stride=8)))


def main(argv):
    if len(argv) == 3 and argv[1] == "write":
        for name, f in fixtures().items():
            with open(os.path.join(argv[2], name + ".d3dmesh"), "wb") as out:
                out.write(write_mesh(f))
            print("\n".join(expectations(name, f)))
        return 0
    if len(argv) == 4 and argv[1] == "same":
        with open(argv[3], "rb") as f:
            return 0 if same(fixtures()[argv[2]], f.read()) else 1
    if len(argv) == 4 and argv[1] == "same-as-description":
        fixture = from_description(argv[2], os.path.basename(argv[3]))
        with open(argv[3], "rb") as f:
            # the bounds are the tool's to compute
            return 0 if same(fixture, f.read(), ("mBoundingBox", "mBoundingSphere")) else 1
    if len(argv) == 3 and argv[1] == "damaged":
        for name, (reason, f) in damaged().items():
            with open(os.path.join(argv[2], name + ".d3dmesh"), "wb") as out:
                out.write(write_mesh(f))
            print(name, reason)
        return 0
    if len(argv) == 3 and argv[1] == "corpus":
        os.makedirs(argv[2], exist_ok=True)
        for name, f in fixtures().items():
            with open(os.path.join(argv[2], "oracle-" + name), "wb") as out:
                out.write(write_mesh(f))
        for name, (_, f) in damaged().items():
            with open(os.path.join(argv[2], "damaged-" + name), "wb") as out:
                out.write(write_mesh(f))
        for name, f in large().items():
            with open(os.path.join(argv[2], "large-" + name), "wb") as out:
                out.write(write_mesh(f))
        return 0
    print(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))

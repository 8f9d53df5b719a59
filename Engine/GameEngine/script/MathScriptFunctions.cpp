// The math script functions. Scripts hold vectors as tables {x, y, z} and
// rotations as {x, y, z, w}; every function reads them into Vector3 and
// Quaternion, computes in single precision with the float functions (the
// results scripts compare against are single-precision ones), and pushes
// new tables, or writes into argument 1 for the in-place forms.
#include "script/MathScriptFunctions.h"

#include "core/Geometry.h"
#include "core/Quaternion.h"
#include "core/Vector.h"
#include "script/ScriptArgs.h"
#include "script/ScriptManager.h"

#include <cmath>

namespace {

constexpr float kTinyLength = 1e-20f;     // shorter vectors are not rescaled
constexpr float kSameSquared = 1e-8f;     // VectorCompare's squared distance
constexpr float kDegToRad = 0.017453292f; // pi / 180
constexpr float kRadToDeg = 57.29578f;    // 180 / pi
constexpr float kNoHit = 2.0f;            // MathRayAgentIntersect: nothing found yet
constexpr Vector3 kAxisX(1.0f, 0.0f, 0.0f);
constexpr Vector3 kAxisY(0.0f, 1.0f, 0.0f);
constexpr Vector3 kAxisZ(0.0f, 0.0f, 1.0f);

// Readers: every vector starts at (0, 0, 0) and every rotation at the
// identity, which an unreadable argument leaves them at (after the
// reader's message).
using scriptargs::RotationArg;
using scriptargs::VectorArg;
float NumberArg(lua_State* L, int index) { return lua_tonumber(L, index); }

// Pushers, after the stack was cleared.
int ReturnVector(lua_State* L, const Vector3& v) {
  lua_settop(L, 0);
  ScriptManager::PushVector3(L, v);
  return lua_gettop(L);
}
int ReturnRotation(lua_State* L, const Quaternion& q) {
  lua_settop(L, 0);
  ScriptManager::PushQuaternion(L, q);
  return lua_gettop(L);
}
int ReturnNumber(lua_State* L, float n) {
  lua_settop(L, 0);
  lua_pushnumber(L, n);
  return lua_gettop(L);
}
int ReturnBoolean(lua_State* L, bool b) {
  lua_settop(L, 0);
  lua_pushboolean(L, b);
  return lua_gettop(L);
}

// Writes x, y, z into argument 1 by ordinary assignment, so its
// "__newindex" sees them; anything but a table there raises the
// interpreter's indexing error. Leaves argument 1 alone on the stack.
void StoreVector(lua_State* L, const Vector3& v) {
  lua_settop(L, 1);
  lua_checkstack(L, 2);
  const ScriptKey keys[] = {eScriptKey_X, eScriptKey_Y, eScriptKey_Z};
  const float values[] = {v.x, v.y, v.z};
  for (int i = 0; i < 3; ++i) {
    ScriptManager::PushKey(L, keys[i]);
    lua_pushnumber(L, values[i]);
    lua_settable(L, 1);
  }
}
int StoreVectorInPlace(lua_State* L, const Vector3& v) {
  StoreVector(L, v);
  lua_settop(L, 0);
  return 0;
}

// The plain vector operations are the scripts' hot path: they fetch the
// three key strings once per call, not once per field read and written.
// Tables are read as ScriptManager::GetVector3 reads them (through
// metamethods); any other value goes to it.
template <class Operation>
int ReturnBinaryVectorOperation(lua_State* L, Operation operation) {
  lua_checkstack(L, 6);
  const int keys = lua_gettop(L) + 1;
  for (ScriptKey key : {eScriptKey_X, eScriptKey_Y, eScriptKey_Z}) ScriptManager::PushKey(L, key);
  auto read = [&](int index) {
    Vector3 v;
    if (index >= keys) index = lua_gettop(L) + 1; // a missing argument
    if (lua_type(L, index) != LUA_TTABLE) {
      ScriptManager::GetVector3(L, index, v);
      return v;
    }
    for (int k = 0; k < 3; ++k) {
      lua_pushvalue(L, keys + k);
      lua_gettable(L, index);
      v[k] = lua_tonumber(L, -1);
      lua_pop(L, 1);
    }
    return v;
  };
  const Vector3 a = read(1), b = read(2);
  const Vector3 result = operation(a, b);
  lua_createtable(L, 0, 3);
  for (int k = 0; k < 3; ++k) {
    lua_pushvalue(L, keys + k);
    lua_pushnumber(L, result[k]);
    lua_rawset(L, -3);
  }
  lua_replace(L, 1);
  lua_settop(L, 1);
  return 1;
}

// v scaled to the length, or v itself when it is too short to scale.
Vector3 WithLength(Vector3 v, float length) {
  if (v.Length() < kTinyLength) return v;
  return v.Normalize() * length;
}

// VectorClamp's rule: the minimum is tested first.
Vector3 Clamped(lua_State* L) {
  Vector3 v = VectorArg(L, 1);
  const float max = NumberArg(L, 2);
  const float min = lua_gettop(L) == 3 ? NumberArg(L, 3) : 0.0f;
  const float length = v.Length();
  if (length < min) {
    if (length >= kTinyLength) v *= min / length;
  } else if (length > max) {
    if (length >= kTinyLength) v *= max / length;
  }
  return v;
}

// The signed angle from a to b about the axis, from their full
// three-dimensional turn.
int ReturnAngleAbout(lua_State* L, const Vector3& axis) {
  const Vector3 a = Normalized(VectorArg(L, 1));
  const Vector3 b = Normalized(VectorArg(L, 2));
  const Vector3 c = Cross(a, b);
  return ReturnNumber(L, atan2f(Dot(axis, c), Dot(a, b)));
}

// (axis sin h, cos h), normalised.
Quaternion FromHalfAngle(const Vector3& axis, float h) {
  const float s = sinf(h);
  Quaternion q(axis.x * s, axis.y * s, axis.z * s, cosf(h));
  return q.Normalize();
}

// ---------------------------------------------------------------- vectors

int ScriptVector(lua_State* L) {
  const int n = lua_gettop(L);
  switch (n) {
    case 0: return ReturnVector(L, Vector3());
    case 1: return ReturnVector(L, VectorArg(L, 1));
    case 2: return ReturnVector(L, Vector3(NumberArg(L, 1), NumberArg(L, 2), 0.0f));
    case 3: return ReturnVector(L, Vector3(NumberArg(L, 1), NumberArg(L, 2), NumberArg(L, 3)));
    default: return n; // the arguments come back unchanged
  }
}

int ScriptVectorSet(lua_State* L) {
  return StoreVectorInPlace(L, Vector3(NumberArg(L, 2), NumberArg(L, 3), NumberArg(L, 4)));
}

int ScriptVectorIsFinite(lua_State* L) {
  const Vector3 v = VectorArg(L, 1);
  return ReturnBoolean(L, !std::isnan(v.x) && !std::isnan(v.y) && !std::isnan(v.z));
}

int ScriptVectorAdd(lua_State* L) {
  return ReturnBinaryVectorOperation(L, [](const Vector3& a, const Vector3& b) { return a + b; });
}
int ScriptVectorAddInPlace(lua_State* L) { return StoreVectorInPlace(L, VectorArg(L, 1) + VectorArg(L, 2)); }
int ScriptVectorSubtract(lua_State* L) {
  return ReturnBinaryVectorOperation(L, [](const Vector3& a, const Vector3& b) { return a - b; });
}
int ScriptVectorSubtractInPlace(lua_State* L) { return StoreVectorInPlace(L, VectorArg(L, 1) - VectorArg(L, 2)); }
int ScriptVectorScale(lua_State* L) { return ReturnVector(L, VectorArg(L, 1) * NumberArg(L, 2)); }
int ScriptVectorScaleInPlace(lua_State* L) { return StoreVectorInPlace(L, VectorArg(L, 1) * NumberArg(L, 2)); }
int ScriptVectorNegate(lua_State* L) { return ReturnVector(L, VectorArg(L, 1) * -1.0f); }
int ScriptVectorNegateInPlace(lua_State* L) { return StoreVectorInPlace(L, VectorArg(L, 1) * -1.0f); }
int ScriptVectorDot(lua_State* L) { return ReturnNumber(L, Dot(VectorArg(L, 1), VectorArg(L, 2))); }
int ScriptVectorCross(lua_State* L) {
  return ReturnBinaryVectorOperation(L, [](const Vector3& a, const Vector3& b) { return Cross(a, b); });
}
int ScriptVectorCrossInPlace(lua_State* L) { return StoreVectorInPlace(L, Cross(VectorArg(L, 1), VectorArg(L, 2))); }
int ScriptVectorLength(lua_State* L) { return ReturnNumber(L, sqrtf(VectorArg(L, 1).LengthSquared())); }
int ScriptVectorLengthSq(lua_State* L) { return ReturnNumber(L, VectorArg(L, 1).LengthSquared()); }
int ScriptVectorDistance(lua_State* L) {
  return ReturnNumber(L, sqrtf((VectorArg(L, 1) - VectorArg(L, 2)).LengthSquared()));
}
int ScriptVectorDistanceSq(lua_State* L) {
  return ReturnNumber(L, (VectorArg(L, 1) - VectorArg(L, 2)).LengthSquared());
}
int ScriptVectorCompare(lua_State* L) {
  return ReturnBoolean(L, (VectorArg(L, 1) - VectorArg(L, 2)).LengthSquared() < kSameSquared);
}

// Onto b = (0, 0, 0) the result is not finite, as scripts have always had it.
int ScriptVectorProject(lua_State* L) {
  const Vector3 a = VectorArg(L, 1), b = VectorArg(L, 2);
  return ReturnVector(L, b * (Dot(a, b) / Dot(b, b)));
}

int ScriptVectorNormalize(lua_State* L) {
  const Vector3 v = VectorArg(L, 1);
  const float length = lua_gettop(L) >= 2 ? NumberArg(L, 2) : 1.0f;
  return ReturnVector(L, WithLength(v, length));
}
int ScriptVectorNormalizeInPlace(lua_State* L) { return StoreVectorInPlace(L, Normalized(VectorArg(L, 1))); }
int ScriptVectorSetLength(lua_State* L) { return ReturnVector(L, WithLength(VectorArg(L, 1), NumberArg(L, 2))); }
// Answers the table itself.
int ScriptVectorSetLengthInPlace(lua_State* L) {
  StoreVector(L, WithLength(VectorArg(L, 1), NumberArg(L, 2)));
  return lua_gettop(L);
}
int ScriptVectorClamp(lua_State* L) { return ReturnVector(L, Clamped(L)); }
int ScriptVectorClampInPlace(lua_State* L) { return StoreVectorInPlace(L, Clamped(L)); }

int ScriptVectorGetPitchDelta(lua_State* L) { return ReturnAngleAbout(L, kAxisX); }
int ScriptVectorGetYawDelta(lua_State* L) { return ReturnAngleAbout(L, kAxisY); }
int ScriptVectorGetRollDelta(lua_State* L) { return ReturnAngleAbout(L, kAxisZ); }

// ---------------------------------------------------------------- rotations

int ScriptQuaternion(lua_State* L) {
  const int n = lua_gettop(L);
  Quaternion q;
  if (n == 1) {
    // A direction too short or too long to be one gives the identity.
    q.SetFromDirection(Normalized(VectorArg(L, 1)));
  } else if (n == 2) {
    const Vector3 axis = Normalized(VectorArg(L, 1));
    q = FromHalfAngle(axis, NumberArg(L, 2) * 0.5f);
  } else if (n > 2) {
    return n; // the arguments come back unchanged
  }
  return ReturnRotation(L, q);
}

int ScriptQuaternionGetEuler(lua_State* L) {
  Vector3 angles;
  RotationArg(L, 1).GetEuler(angles.x, angles.y, angles.z);
  return ReturnVector(L, angles);
}

int ScriptQuaternionGetForward(lua_State* L) {
  Vector3 forward;
  Quaternion::RotateVector(forward, kAxisZ, RotationArg(L, 1));
  return ReturnVector(L, forward);
}

int ScriptQuaternionSlerp(lua_State* L) {
  const Quaternion a = RotationArg(L, 1), b = RotationArg(L, 2);
  Quaternion out;
  Quaternion::Slerp(out, a, b, NumberArg(L, 3));
  return ReturnRotation(L, out);
}

// q1 q2 with the terms summed in the order scripts' results were computed
// with (operator* sums them in another order, which rounds differently).
int ScriptQuaternionComposite(lua_State* L) {
  const Quaternion a = RotationArg(L, 1), b = RotationArg(L, 2);
  const Quaternion q(a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
                     a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z);
  return ReturnRotation(L, q);
}

// The axis is used as given: one not of unit length changes the turn.
int ScriptMathRotateAroundAxis(lua_State* L) {
  const Vector3 v = VectorArg(L, 1), axis = VectorArg(L, 2);
  const float theta = NumberArg(L, 3) * kDegToRad;
  Vector3 out;
  Quaternion::RotateVector(out, v, FromHalfAngle(axis, theta * 0.5f));
  return ReturnVector(L, out);
}

int ScriptMathGetEulars(lua_State* L) {
  const Vector3 n = Normalized(VectorArg(L, 1));
  const float pitch = -asinf(n.y), yaw = atan2f(n.x, n.z);
  return ReturnVector(L, Vector3(pitch * kRadToDeg, yaw * kRadToDeg, 0.0f));
}

// ---------------------------------------------------------------- lines, planes and boxes

// Not finite when l1 = l2.
int ScriptMathPointLineDistance(lua_State* L) {
  const Vector3 p = VectorArg(L, 1), l1 = VectorArg(L, 2), l2 = VectorArg(L, 3);
  const Vector3 d = l2 - l1;
  return ReturnNumber(L, sqrtf(Cross(l1 - p, d).LengthSquared() / d.LengthSquared()));
}

int ScriptMathRayPlaneIntersect(lua_State* L) {
  const Vector3 origin = VectorArg(L, 1), direction = VectorArg(L, 2);
  const Vector3 point = VectorArg(L, 3), normal = VectorArg(L, 4);
  const float den = Dot(normal, direction);
  if (den == 0.0f) return ReturnVector(L, Vector3());
  const float t = (Dot(normal, origin) - Dot(normal, point)) / den;
  return ReturnVector(L, origin - direction * t);
}

int ScriptMathDoRayAndPlaneIntersect(lua_State* L) {
  const Vector3 direction = VectorArg(L, 2), normal = VectorArg(L, 4);
  return ReturnBoolean(L, Dot(normal, direction) != 0.0f);
}

// The fraction of delta at which start .. start + delta enters the box
// (0 from inside, 1 when only the end is inside), or a negative value for
// no meeting.
float SegmentEntry(const BoundingBox& box, const Vector3& start, const Vector3& delta) {
  const int startCode = box.GetOutcode(start);
  if (startCode == 0) return 0.0f;
  const int endCode = box.GetOutcode(start + delta);
  if (endCode == 0) return 1.0f;
  if (startCode & endCode) return -1.0f;
  const int crossing = startCode ^ endCode;
  struct Face {
    int bit, axis;
    bool max;
  };
  static constexpr Face kFaces[] = {{eOutcode_BelowX, 0, false}, {eOutcode_AboveX, 0, true},
                                    {eOutcode_BelowY, 1, false}, {eOutcode_AboveY, 1, true},
                                    {eOutcode_BelowZ, 2, false}, {eOutcode_AboveZ, 2, true}};
  float best = kNoHit;
  for (const Face& face : kFaces) {
    if (!(crossing & face.bit)) continue;
    const float c = face.max ? box.mMax[face.axis] : box.mMin[face.axis];
    const float t = (c - start[face.axis]) * (1.0f / delta[face.axis]);
    const Vector3 hit = start + delta * t;
    bool within = true;
    for (int k = 0; k < 3; ++k)
      if (k != face.axis && !(hit[k] >= box.mMin[k] && hit[k] <= box.mMax[k])) within = false;
    if (within && t < best) best = t;
  }
  return best == kNoHit ? -1.0f : best;
}

int ScriptMathRayAgentIntersect(lua_State* L) {
  const Vector3 start = VectorArg(L, 1), delta = VectorArg(L, 2);
  BoundingBox box;
  const auto& selectionBox = ScriptManager::Hooks().mGetAgentSelectionBox;
  const bool found = selectionBox && selectionBox(L, 3, box);
  lua_settop(L, 0);
  const float entry = found ? SegmentEntry(box, start, delta) : -1.0f;
  if (entry < 0.0f) lua_pushnil(L);
  else lua_pushnumber(L, entry);
  return lua_gettop(L);
}

} // namespace

void RegisterMathScriptFunctions() {
  static ScriptFunctionRegistration sFunctions[] = {
      {"Vector", ScriptVector, "none, or a: Vector3, or x: number, y: number [, z: number] -> Vector3"},
      {"VectorSet", ScriptVectorSet, "a: table, x: number, y: number, z: number -> nothing (writes a)"},
      {"VectorIsFinite", ScriptVectorIsFinite, "a: Vector3 -> boolean"},
      {"VectorAdd", ScriptVectorAdd, "a: Vector3, b: Vector3 -> Vector3"},
      {"VectorAddInPlace", ScriptVectorAddInPlace, "a: table, b: Vector3 -> nothing (writes a)"},
      {"VectorSubtract", ScriptVectorSubtract, "a: Vector3, b: Vector3 -> Vector3"},
      {"VectorSubtractInPlace", ScriptVectorSubtractInPlace, "a: table, b: Vector3 -> nothing (writes a)"},
      {"VectorScale", ScriptVectorScale, "a: Vector3, n: number -> Vector3"},
      {"VectorScaleInPlace", ScriptVectorScaleInPlace, "a: table, n: number -> nothing (writes a)"},
      {"VectorNegate", ScriptVectorNegate, "a: Vector3 -> Vector3"},
      {"VectorNegateInPlace", ScriptVectorNegateInPlace, "a: table -> nothing (writes a)"},
      {"VectorDot", ScriptVectorDot, "a: Vector3, b: Vector3 -> number"},
      {"VectorCross", ScriptVectorCross, "a: Vector3, b: Vector3 -> Vector3"},
      {"VectorCrossInPlace", ScriptVectorCrossInPlace, "a: table, b: Vector3 -> nothing (writes a)"},
      {"VectorLength", ScriptVectorLength, "a: Vector3 -> number"},
      {"VectorLengthSq", ScriptVectorLengthSq, "a: Vector3 -> number"},
      {"VectorDistance", ScriptVectorDistance, "a: Vector3, b: Vector3 -> number"},
      {"VectorDistanceSq", ScriptVectorDistanceSq, "a: Vector3, b: Vector3 -> number"},
      {"VectorCompare", ScriptVectorCompare, "a: Vector3, b: Vector3 -> boolean"},
      {"VectorProject", ScriptVectorProject, "a: Vector3, onto: Vector3 -> Vector3"},
      {"VectorNormalize", ScriptVectorNormalize, "a: Vector3 [, length: number = 1] -> Vector3"},
      {"VectorNormalizeInPlace", ScriptVectorNormalizeInPlace, "a: table -> nothing (writes a)"},
      {"VectorSetLength", ScriptVectorSetLength, "a: Vector3, length: number -> Vector3"},
      {"VectorSetLengthInPlace", ScriptVectorSetLengthInPlace, "a: table, length: number -> a"},
      {"VectorClamp", ScriptVectorClamp, "a: Vector3, max length: number [, min length: number = 0] -> Vector3"},
      {"VectorClampInPlace", ScriptVectorClampInPlace,
       "a: table, max length: number [, min length: number = 0] -> nothing (writes a)"},
      {"VectorGetPitchDelta", ScriptVectorGetPitchDelta, "a: Vector3, b: Vector3 -> number (radians)"},
      {"VectorGetYawDelta", ScriptVectorGetYawDelta, "a: Vector3, b: Vector3 -> number (radians)"},
      {"VectorGetRollDelta", ScriptVectorGetRollDelta, "a: Vector3, b: Vector3 -> number (radians)"},
      {"Quaternion", ScriptQuaternion, "none, or direction: Vector3, or axis: Vector3, angle: radians -> Quaternion"},
      {"QuaternionGetEuler", ScriptQuaternionGetEuler, "q: Quaternion -> Vector3 (radians)"},
      {"QuaternionGetForward", ScriptQuaternionGetForward, "q: Quaternion -> Vector3"},
      {"QuaternionSlerp", ScriptQuaternionSlerp, "q1: Quaternion, q2: Quaternion, t: number -> Quaternion"},
      {"QuaternionComposite", ScriptQuaternionComposite, "q1: Quaternion, q2: Quaternion -> Quaternion"},
      {"MathRotateAroundAxis", ScriptMathRotateAroundAxis, "a: Vector3, axis: Vector3, angle: degrees -> Vector3"},
      {"MathGetEulars", ScriptMathGetEulars, "direction: Vector3 -> Vector3 (pitch, yaw in degrees, 0)"},
      {"MathPointLineDistance", ScriptMathPointLineDistance,
       "point: Vector3, line start: Vector3, line end: Vector3 -> number"},
      {"MathRayPlaneIntersect", ScriptMathRayPlaneIntersect,
       "origin: Vector3, direction: Vector3, plane point: Vector3, plane normal: Vector3 -> Vector3"},
      {"MathDoRayAndPlaneIntersect", ScriptMathDoRayAndPlaneIntersect,
       "origin: Vector3, direction: Vector3, plane point: Vector3, plane normal: Vector3 -> boolean"},
      {"MathRayAgentIntersect", ScriptMathRayAgentIntersect, "start: Vector3, delta: Vector3, agent -> number or nil"},
  };
  RegisterScriptFunctions(ScriptBindingArea::eMath, sFunctions);
}

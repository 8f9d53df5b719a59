#pragma once
#include "animation/values/PhonemeKey.h"
#include "core/Color.h"
#include "core/Quaternion.h"
#include "core/String.h"
#include "core/Vector.h"
#include "resource/Handle.h"

#include <cstdint>

// The arithmetic of every animated value type, one traits template per
// type:
//   Default()        the value a new value, key or bound starts with;
//   Empty()          what a keyed value without keys reports, and
//   EmptyAdditive()  the same in the additive field;
//   Interpolate(a, b, t) the value a fraction t from a to b (t = 2 also
//                    extrapolates a missing spline end);
//   ScaleAdditive(v, c) an additive result weighted by a contribution below
//                    0.99999 (most types leave it as it is);
// CatmullRomCurve<T> is the spline segment from P1 (t = 0) to P2 (t = 1).
//
// The general form serves the values that cannot be blended (String,
// ScriptEnum, AnimOrChore): they switch from the first value to the second
// at one half.
template <class T>
struct SwitchValueTraits {
  static constexpr bool kEvaluated = true;
  static T Default() { return T(); }
  static T Empty() { return T(); }
  static T EmptyAdditive() { return Empty(); }
  static T Interpolate(const T& a, const T& b, float t) { return t >= 0.5f ? b : a; }
  static T ScaleAdditive(const T& v, float) { return v; }
};
template <class T>
struct AnimatedValueTraits : SwitchValueTraits<T> {};

// ---- values of floats, blended component by component

template <class T, int N>
struct FloatComponentTraits {
  static constexpr bool kEvaluated = true;
  static float* Components(T& v) { return reinterpret_cast<float*>(&v); }
  static const float* Components(const T& v) { return reinterpret_cast<const float*>(&v); }
  static T Interpolate(const T& a, const T& b, float t) {
    T out = a;
    float* o = Components(out);
    const float* pa = Components(a);
    const float* pb = Components(b);
    for (int i = 0; i < N; ++i) o[i] = pa[i] + (pb[i] - pa[i]) * t;
    return out;
  }
  static T ScaleAdditive(const T& v, float) { return v; }
};

template <>
struct AnimatedValueTraits<float> : FloatComponentTraits<float, 1> {
  static float Default() { return 0.0f; }
  static float Empty() { return 0.0f; }
  static float EmptyAdditive() { return 0.0f; }
  static float ScaleAdditive(float v, float c) { return v * c; }
};
template <>
struct AnimatedValueTraits<Vector3> : FloatComponentTraits<Vector3, 3> {
  static Vector3 Default() { return Vector3(); }
  static Vector3 Empty() { return Vector3(); }
  static Vector3 EmptyAdditive() { return Vector3(); }
  static Vector3 ScaleAdditive(const Vector3& v, float c) { return v * c; }
};
template <>
struct AnimatedValueTraits<Color> : FloatComponentTraits<Color, 4> {
  static Color Default() { return Color(0, 0, 0, 1); }
  static Color Empty() { return Color(0, 0, 0, 0); }
  static Color EmptyAdditive() { return Empty(); }
};
// Angles are plain numbers here: nothing wraps.
template <>
struct AnimatedValueTraits<Polar> : FloatComponentTraits<Polar, 3> {
  static Polar Default() { return Polar(1, 0, 0); }
  static Polar Empty() { return Polar(0, 0, 0); }
  static Polar EmptyAdditive() { return Empty(); }
};

// The product is taken in floating point and truncated toward zero.
template <>
struct AnimatedValueTraits<int> {
  static constexpr bool kEvaluated = true;
  static int Default() { return 0; }
  static int Empty() { return 0; }
  static int EmptyAdditive() { return 0; }
  static int Interpolate(int a, int b, float t) { return int(int64_t(a) + int64_t(float(int64_t(b) - a) * t)); }
  static int ScaleAdditive(int v, float) { return v; }
};

template <>
struct AnimatedValueTraits<bool> {
  static constexpr bool kEvaluated = true;
  static bool Default() { return false; }
  static bool Empty() { return false; }
  static bool EmptyAdditive() { return false; }
  static bool Interpolate(bool a, bool b, float t) { return t >= 0.5f ? b : a; }
  static bool ScaleAdditive(bool v, float) { return v; }
};

// ---- rotations: spherical along the shorter arc

template <>
struct AnimatedValueTraits<Quaternion> {
  static constexpr bool kEvaluated = true;
  static Quaternion Default() { return Quaternion::Identity; }
  static Quaternion Empty() { return Quaternion(0, 0, 0, 0); }
  static Quaternion EmptyAdditive() { return Quaternion::Identity; }
  static Quaternion Interpolate(const Quaternion& a, const Quaternion& b, float t) {
    Quaternion out;
    return Quaternion::Slerp(out, a, b, t);
  }
  static Quaternion ScaleAdditive(const Quaternion& v, float c) { return Interpolate(Quaternion::Identity, v, c); }
};

template <>
struct AnimatedValueTraits<Transform> {
  static constexpr bool kEvaluated = true;
  static Transform Default() { return Transform(); }
  static Transform Empty() { return Transform(Quaternion(0, 0, 0, 0), Vector3()); }
  static Transform EmptyAdditive() { return Transform(); }
  static Transform Interpolate(const Transform& a, const Transform& b, float t) {
    return Transform(AnimatedValueTraits<Quaternion>::Interpolate(a.mRot, b.mRot, t),
                     AnimatedValueTraits<Vector3>::Interpolate(a.mTrans, b.mTrans, t));
  }
  static Transform ScaleAdditive(const Transform& v, float c) {
    return Transform(AnimatedValueTraits<Quaternion>::ScaleAdditive(v.mRot, c), v.mTrans * c);
  }
};

// ---- lip-sync keys hold the first key of a segment

template <>
struct AnimatedValueTraits<PhonemeKey> {
  static constexpr bool kEvaluated = true;
  static PhonemeKey Default() { return PhonemeKey(); }
  static PhonemeKey Empty() { return PhonemeKey(); }
  static PhonemeKey EmptyAdditive() { return PhonemeKey(); }
  static PhonemeKey Interpolate(const PhonemeKey& a, const PhonemeKey&, float) { return a; }
  static PhonemeKey ScaleAdditive(const PhonemeKey& v, float) { return v; }
};

// ---- handles name the later resource of a segment

// The blend of two keyed handle values: the result names the second
// value's resource whatever the factor. Returns result.
HandleBase& InterpolateHandle(HandleBase& result, const HandleBase& first, const HandleBase& second, float factor);

template <class R>
struct AnimatedValueTraits<Handle<R>> {
  static constexpr bool kEvaluated = true;
  static Handle<R> Default() { return Handle<R>(); }
  static Handle<R> Empty() { return Handle<R>(); }
  static Handle<R> EmptyAdditive() { return Handle<R>(); }
  static Handle<R> Interpolate(const Handle<R>& a, const Handle<R>& b, float t) {
    Handle<R> out;
    InterpolateHandle(out, a, b, t);
    return out;
  }
  static Handle<R> ScaleAdditive(const Handle<R>& v, float) { return v; }
};

// ---- the spline segment

// The coefficients of the cubic through four floats (p1 at 0, p2 at 1),
// each sum taken left to right in single precision.
struct CatmullRomCoefficients {
  float c0, c1, c2, c3;
  void Init(float p0, float p1, float p2, float p3) {
    c0 = -0.5f * p0 + 1.5f * p1 - 1.5f * p2 + 0.5f * p3;
    c1 = p0 - 2.5f * p1 + 2.0f * p2 - 0.5f * p3;
    c2 = -0.5f * p0 + 0.5f * p2;
    c3 = p1;
  }
  float Evaluate(float t) const { return c3 + t * (c2 + t * (c1 + t * c0)); }
};

inline float ClampUnit(float t) { return t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t); }

// The general form: values that cannot be blended hold P1 below one half and
// P2 from there on (PhonemeKey too: any curve from P1 to P2 serves it).
template <class T>
class CatmullRomCurve {
public:
  void Init(const T&, const T& p1, const T& p2, const T&) {
    mpP1 = &p1;
    mpP2 = &p2;
  }
  T Evaluate(float t) const { return ClampUnit(t) < 0.5f ? *mpP1 : *mpP2; }

private:
  // The keys the segment runs between, which outlive the evaluation.
  const T* mpP1 = nullptr;
  const T* mpP2 = nullptr;
};

template <class T, int N>
class FloatComponentCurve {
public:
  void Init(const T& p0, const T& p1, const T& p2, const T& p3) {
    using C = FloatComponentTraits<T, N>;
    for (int i = 0; i < N; ++i)
      mCurves[i].Init(C::Components(p0)[i], C::Components(p1)[i], C::Components(p2)[i], C::Components(p3)[i]);
  }
  T Evaluate(float t) const {
    t = ClampUnit(t);
    T out{};
    float* o = FloatComponentTraits<T, N>::Components(out);
    for (int i = 0; i < N; ++i) o[i] = mCurves[i].Evaluate(t);
    return out;
  }

private:
  CatmullRomCoefficients mCurves[N];
};

template <>
class CatmullRomCurve<float> : public FloatComponentCurve<float, 1> {};
template <>
class CatmullRomCurve<Vector3> : public FloatComponentCurve<Vector3, 3> {};
template <>
class CatmullRomCurve<Color> : public FloatComponentCurve<Color, 4> {};
template <>
class CatmullRomCurve<Polar> : public FloatComponentCurve<Polar, 3> {};

// Each coefficient and the result are truncated toward zero.
template <>
class CatmullRomCurve<int> {
public:
  void Init(int p0, int p1, int p2, int p3) {
    CatmullRomCoefficients c;
    c.Init(float(p0), float(p1), float(p2), float(p3));
    mCurve = {float(int(c.c0)), float(int(c.c1)), float(int(c.c2)), float(int(c.c3))};
  }
  int Evaluate(float t) const { return int(mCurve.Evaluate(ClampUnit(t))); }

private:
  CatmullRomCoefficients mCurve{};
};

// Each coefficient is 1 when the formula over 0 and 1 is not 0; the result
// is true when the cubic over those is not 0.
template <>
class CatmullRomCurve<bool> {
public:
  void Init(bool p0, bool p1, bool p2, bool p3) {
    CatmullRomCoefficients c;
    c.Init(float(p0), float(p1), float(p2), float(p3));
    mCurve = {c.c0 != 0.0f ? 1.0f : 0.0f, c.c1 != 0.0f ? 1.0f : 0.0f, c.c2 != 0.0f ? 1.0f : 0.0f,
              c.c3 != 0.0f ? 1.0f : 0.0f};
  }
  bool Evaluate(float t) const { return mCurve.Evaluate(ClampUnit(t)) != 0.0f; }

private:
  CatmullRomCoefficients mCurve{};
};

// The slerp pyramid through the four rotations, then normalised.
template <>
class CatmullRomCurve<Quaternion> {
public:
  void Init(const Quaternion& p0, const Quaternion& p1, const Quaternion& p2, const Quaternion& p3) {
    mP[0] = p0, mP[1] = p1, mP[2] = p2, mP[3] = p3;
  }
  Quaternion Evaluate(float t) const {
    Quaternion out;
    InterpolateQuaternionSpline(mP[0], mP[1], mP[2], mP[3], t, out);
    return out.Normalize();
  }

private:
  Quaternion mP[4];
};

template <>
class CatmullRomCurve<Transform> {
public:
  void Init(const Transform& p0, const Transform& p1, const Transform& p2, const Transform& p3) {
    mRot.Init(p0.mRot, p1.mRot, p2.mRot, p3.mRot);
    mTrans.Init(p0.mTrans, p1.mTrans, p2.mTrans, p3.mTrans);
  }
  Transform Evaluate(float t) const { return Transform(mRot.Evaluate(t), mTrans.Evaluate(t)); }

private:
  CatmullRomCurve<Quaternion> mRot;
  CatmullRomCurve<Vector3> mTrans;
};

// A handle curve names the last control point's resource.
template <class R>
class CatmullRomCurve<Handle<R>> {
public:
  void Init(const Handle<R>&, const Handle<R>&, const Handle<R>&, const Handle<R>& p3) { mpP3 = &p3; }
  Handle<R> Evaluate(float) const { return *mpP3; }

private:
  const Handle<R>* mpP3 = nullptr;
};

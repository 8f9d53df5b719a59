#pragma once
#include "core/Quaternion.h"
#include "core/Vector.h"

// 4x4 single-precision matrix in the Direct3D 9 conventions: row-major
// m[row][column], row vectors multiplied from the left (p' = p M), the
// translation in the fourth row. A B applies A first, then B.
struct Matrix4 {
  float m[4][4];

  Matrix4() { SetIdentity(); }

  Matrix4& SetIdentity();
  Matrix4& SetZero();
  Matrix4& SetScale(float x, float y, float z);
  Matrix4& SetUniformScale(float s);
  Matrix4& SetRotation(const Quaternion& q);
  Matrix4& SetTranslation(const Vector3& t);
  Matrix4& SetRotationTranslation(const Quaternion& q, const Vector3& t);
  // Scale, then rotate, then translate.
  Matrix4& Compose(const Vector3& scale, const Quaternion& q, const Vector3& t);
  Matrix4& ComposeUniform(float s, const Quaternion& q, const Vector3& t);

  // out = a b; out may alias either operand.
  static Matrix4& Multiply(const Matrix4& a, Matrix4& out, const Matrix4& b);
  Matrix4& operator*=(const Matrix4& b) { return Multiply(*this, *this, b); }
  Matrix4& Add(const Matrix4& b);
  Matrix4& operator+=(const Matrix4& b) { return Add(b); }
  Matrix4& Subtract(const Matrix4& b);
  Matrix4& operator-=(const Matrix4& b) { return Subtract(b); }
  // this = this inverse(b), the inverse by Inverse.
  Matrix4& Divide(const Matrix4& b);
  Matrix4& operator/=(const Matrix4& b) { return Divide(b); }

  Matrix4& Transpose(Matrix4& out) const;
  float Determinant() const;
  // General inverses; a singular matrix gives exactly the identity. out may
  // be this matrix.
  Matrix4& Inverse(Matrix4& out) const;
  Matrix4& InverseGaussJordan(Matrix4& out) const;
  // For an upper 3x3 part that is a rotation times a uniform scale.
  Matrix4& InverseSimilarity(Matrix4& out) const;
  // Every element nearer than tolerance to the identity's.
  bool IsIdentity(float tolerance) const;
  // No element is infinite or NaN.
  bool IsFinite() const;

  // Width and height of the view volume at the near plane.
  Matrix4& SetPerspectiveLH(float w, float h, float zn, float zf);
  Matrix4& SetPerspectiveRH(float w, float h, float zn, float zf);
  // Vertical field of view in radians; aspect is width / height.
  Matrix4& SetPerspectiveFovLH(float fov, float aspect, float zn, float zf);
  Matrix4& SetPerspectiveFovRH(float fov, float aspect, float zn, float zf);
  Matrix4& SetOrthoLH(float w, float h, float zn, float zf);
  Matrix4& SetOrthoRH(float w, float h, float zn, float zf);
  Matrix4& SetOrthoOffCenterLH(float l, float r, float b, float t, float zn, float zf);
  Matrix4& SetOrthoOffCenterRH(float l, float r, float b, float t, float zn, float zf);
  Matrix4& SetLookAtLH(const Vector3& eye, const Vector3& target, const Vector3& up);
  Matrix4& SetLookAtRH(const Vector3& eye, const Vector3& target, const Vector3& up);

  // The row vector (p, 1) times this matrix, without the projective divide.
  Vector3 TransformPoint(const Vector3& p) const;
};

inline Matrix4 operator*(const Matrix4& a, const Matrix4& b) {
  Matrix4 out;
  return Matrix4::Multiply(a, out, b);
}

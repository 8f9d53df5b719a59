/*
 * Implements Matrix4 in the row-vector layout: whole-matrix setters, in-place arithmetic, two
 * general inverses plus a shortcut for similarity transforms, projection and view builders, and a
 * point transform. Every projection setter goes through SetProjection, which zeroes the matrix and
 * then writes a few elements. Both look-at setters pass a normalized forward axis to SetView.
 * Multiply, Transpose and the inverses form the whole result before writing out, so out may be an
 * operand. Divide relies on Inverse, which gives the identity for a singular matrix.
 */
#include "core/Matrix4.h"

#include <cmath>
#include <cstring>
#include <utility>

Matrix4& Matrix4::SetIdentity() {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) m[i][j] = i == j ? 1.0f : 0.0f;
  return *this;
}

Matrix4& Matrix4::SetZero() {
  for (auto& row : m)
    for (float& e : row) e = 0.0f;
  return *this;
}

Matrix4& Matrix4::SetScale(float x, float y, float z) {
  SetIdentity();
  m[0][0] = x, m[1][1] = y, m[2][2] = z;
  return *this;
}

Matrix4& Matrix4::SetUniformScale(float s) { return SetScale(s, s, s); }

Matrix4& Matrix4::SetRotation(const Quaternion& q) {
  float x = q.x, y = q.y, z = q.z, w = q.w;
  SetIdentity();
  // This is the quaternion's rotation in the row-vector layout, the transpose of the column-vector
  // form (for example, +wz at m[0][1]). Row and column 3 keep the identity values set above.
  m[0][0] = 1.0f - 2.0f * y * y - 2.0f * z * z;
  m[0][1] = 2.0f * x * y + 2.0f * w * z;
  m[0][2] = 2.0f * x * z - 2.0f * w * y;
  m[1][0] = 2.0f * x * y - 2.0f * w * z;
  m[1][1] = 1.0f - 2.0f * x * x - 2.0f * z * z;
  m[1][2] = 2.0f * y * z + 2.0f * w * x;
  m[2][0] = 2.0f * x * z + 2.0f * w * y;
  m[2][1] = 2.0f * y * z - 2.0f * w * x;
  m[2][2] = 1.0f - 2.0f * x * x - 2.0f * y * y;
  return *this;
}

Matrix4& Matrix4::SetTranslation(const Vector3& t) {
  SetIdentity();
  m[3][0] = t.x, m[3][1] = t.y, m[3][2] = t.z;
  return *this;
}

Matrix4& Matrix4::SetRotationTranslation(const Quaternion& q, const Vector3& t) {
  SetRotation(q);
  // SetRotation left row 3 as (0,0,0,1), so adding here is the same as setting the translation.
  m[3][0] += t.x, m[3][1] += t.y, m[3][2] += t.z;
  return *this;
}

Matrix4& Matrix4::Compose(const Vector3& scale, const Quaternion& q, const Vector3& t) {
  SetRotation(q);
  // Scaling rows 0..2 of R gives S R, which under p' = p M scales the point before it is rotated.
  // For example, scale (2,1,1) doubles row 0, so the point's x is doubled first.
  for (int j = 0; j < 3; ++j) {
    m[0][j] *= scale.x;
    m[1][j] *= scale.y;
    m[2][j] *= scale.z;
  }
  m[3][0] += t.x, m[3][1] += t.y, m[3][2] += t.z;
  return *this;
}

Matrix4& Matrix4::ComposeUniform(float s, const Quaternion& q, const Vector3& t) {
  return Compose(Vector3(s, s, s), q, t);
}

// Four lanes at a time: each output row is a sum of b's rows scaled by one
// row of a, added in the same order as the scalar formula. All four rows are
// formed before any is stored, so out may alias a or b.
Matrix4& Matrix4::Multiply(const Matrix4& a, Matrix4& out, const Matrix4& b) {
  using Row = float __attribute__((vector_size(16)));
  Row b0, b1, b2, b3;
  // memcpy loads each row without requiring m to be 16-byte aligned.
  std::memcpy(&b0, b.m[0], sizeof b0);
  std::memcpy(&b1, b.m[1], sizeof b1);
  std::memcpy(&b2, b.m[2], sizeof b2);
  std::memcpy(&b3, b.m[3], sizeof b3);
  // A scalar times a vector multiplies every lane, so output row i is the sum over k of a[i][k]
  // times b's row k.
  auto row = [&](const float* ai) { return ai[0] * b0 + ai[1] * b1 + ai[2] * b2 + ai[3] * b3; };
  Row r0 = row(a.m[0]), r1 = row(a.m[1]), r2 = row(a.m[2]), r3 = row(a.m[3]);
  std::memcpy(out.m[0], &r0, sizeof r0);
  std::memcpy(out.m[1], &r1, sizeof r1);
  std::memcpy(out.m[2], &r2, sizeof r2);
  std::memcpy(out.m[3], &r3, sizeof r3);
  return out;
}

Matrix4& Matrix4::Add(const Matrix4& b) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) m[i][j] += b.m[i][j];
  return *this;
}

Matrix4& Matrix4::Subtract(const Matrix4& b) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) m[i][j] -= b.m[i][j];
  return *this;
}

Matrix4& Matrix4::Divide(const Matrix4& b) {
  // A singular b inverts to the identity, which leaves this matrix unchanged.
  Matrix4 inv;
  b.Inverse(inv);
  return *this *= inv;
}

Matrix4& Matrix4::Transpose(Matrix4& out) const {
  Matrix4 r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) r.m[i][j] = m[j][i];
  out = r;
  return out;
}

float Matrix4::Determinant() const {
  // 2x2 minors of rows 0 and 1 over column pairs (i, j).
  auto minor2 = [this](int i, int j) { return m[0][i] * m[1][j] - m[0][j] * m[1][i]; };
  // The 3x3 minor of rows 0..2 without column skip, expanded along row 2.
  auto minor3 = [&](int skip) {
    // c lists the kept columns in ascending order; for example, skip 1 gives {0, 2, 3}.
    int c[3], n = 0;
    for (int j = 0; j < 4; ++j)
      if (j != skip) c[n++] = j;
    return m[2][c[0]] * minor2(c[1], c[2]) - m[2][c[1]] * minor2(c[0], c[2]) + m[2][c[2]] * minor2(c[0], c[1]);
  };
  // A Laplace expansion along row 3, whose signs (-1)^(3+j) start negative at column 0.
  return -m[3][0] * minor3(0) + m[3][1] * minor3(1) - m[3][2] * minor3(2) + m[3][3] * minor3(3);
}

Matrix4& Matrix4::Inverse(Matrix4& out) const {
  const auto& a = m;
  // 2x2 minors of the top two rows (s) and the bottom two rows (c).
  float s0 = a[0][0] * a[1][1] - a[1][0] * a[0][1];
  float s1 = a[0][0] * a[1][2] - a[1][0] * a[0][2];
  float s2 = a[0][0] * a[1][3] - a[1][0] * a[0][3];
  float s3 = a[0][1] * a[1][2] - a[1][1] * a[0][2];
  float s4 = a[0][1] * a[1][3] - a[1][1] * a[0][3];
  float s5 = a[0][2] * a[1][3] - a[1][2] * a[0][3];
  float c5 = a[2][2] * a[3][3] - a[3][2] * a[2][3];
  float c4 = a[2][1] * a[3][3] - a[3][1] * a[2][3];
  float c3 = a[2][1] * a[3][2] - a[3][1] * a[2][2];
  float c2 = a[2][0] * a[3][3] - a[3][0] * a[2][3];
  float c1 = a[2][0] * a[3][2] - a[3][0] * a[2][2];
  float c0 = a[2][0] * a[3][1] - a[3][0] * a[2][1];
  // Each 2x2 minor of rows 0-1 is paired with the complementary minor of rows 2-3, so the six
  // products give the determinant.
  float det = s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0;
  // Only an exact zero counts as singular; a nearly singular matrix is still inverted.
  if (det == 0.0f) return out.SetIdentity();
  float inv = 1.0f / det;
  float r[4][4]; // out may be this matrix
  // Each entry is a cofactor from the same twelve minors, transposed into the adjugate and scaled
  // by 1/det.
  r[0][0] = (a[1][1] * c5 - a[1][2] * c4 + a[1][3] * c3) * inv;
  r[0][1] = (-a[0][1] * c5 + a[0][2] * c4 - a[0][3] * c3) * inv;
  r[0][2] = (a[3][1] * s5 - a[3][2] * s4 + a[3][3] * s3) * inv;
  r[0][3] = (-a[2][1] * s5 + a[2][2] * s4 - a[2][3] * s3) * inv;
  r[1][0] = (-a[1][0] * c5 + a[1][2] * c2 - a[1][3] * c1) * inv;
  r[1][1] = (a[0][0] * c5 - a[0][2] * c2 + a[0][3] * c1) * inv;
  r[1][2] = (-a[3][0] * s5 + a[3][2] * s2 - a[3][3] * s1) * inv;
  r[1][3] = (a[2][0] * s5 - a[2][2] * s2 + a[2][3] * s1) * inv;
  r[2][0] = (a[1][0] * c4 - a[1][1] * c2 + a[1][3] * c0) * inv;
  r[2][1] = (-a[0][0] * c4 + a[0][1] * c2 - a[0][3] * c0) * inv;
  r[2][2] = (a[3][0] * s4 - a[3][1] * s2 + a[3][3] * s0) * inv;
  r[2][3] = (-a[2][0] * s4 + a[2][1] * s2 - a[2][3] * s0) * inv;
  r[3][0] = (-a[1][0] * c3 + a[1][1] * c1 - a[1][2] * c0) * inv;
  r[3][1] = (a[0][0] * c3 - a[0][1] * c1 + a[0][2] * c0) * inv;
  r[3][2] = (-a[3][0] * s3 + a[3][1] * s1 - a[3][2] * s0) * inv;
  r[3][3] = (a[2][0] * s3 - a[2][1] * s1 + a[2][2] * s0) * inv;
  std::memcpy(out.m, r, sizeof r);
  return out;
}

Matrix4& Matrix4::InverseGaussJordan(Matrix4& out) const {
  Matrix4 a = *this;
  int pivots[4] = {0, 0, 0, 0};
  int pivotRow[4], pivotCol[4];
  // Gauss-Jordan with full pivoting. Each step takes the largest-magnitude element among the
  // unused rows and columns, swaps its row to the diagonal, scales that row, and eliminates its
  // column from the other rows.
  for (int step = 0; step < 4; ++step) {
    float best = 0.0f;
    int row = 0, col = 0;
    for (int i = 0; i < 4; ++i) {
      if (pivots[i] == 1) continue;
      for (int j = 0; j < 4; ++j) {
        if (pivots[j] == 0) {
          // The comparison uses >= from 0, so even an all-zero remaining block picks a position;
          // the zero-pivot check below then returns the identity.
          if (std::fabs(a.m[i][j]) >= best) {
            best = std::fabs(a.m[i][j]);
            row = i, col = j;
          }
        } else if (pivots[j] > 1) {
          return out.SetIdentity();
        }
      }
    }
    ++pivots[col];
    if (row != col)
      for (int j = 0; j < 4; ++j) std::swap(a.m[row][j], a.m[col][j]);
    pivotRow[step] = row, pivotCol[step] = col;
    if (a.m[col][col] == 0.0f) return out.SetIdentity();
    float inv = 1.0f / a.m[col][col];
    // Setting the pivot slot to 1 before scaling leaves 1/pivot there. The matrix becomes its own
    // inverse in place, without a separate identity matrix.
    a.m[col][col] = 1.0f;
    for (int j = 0; j < 4; ++j) a.m[col][j] *= inv;
    for (int i = 0; i < 4; ++i) {
      if (i == col) continue;
      float f = a.m[i][col];
      // The same in-place step for the eliminated column: the slot ends as -inv·f.
      a.m[i][col] = 0.0f;
      for (int j = 0; j < 4; ++j) a.m[i][j] -= a.m[col][j] * f;
    }
  }
  // Row swaps during elimination become column swaps of the inverse, undone in reverse order.
  for (int step = 3; step >= 0; --step)
    if (pivotRow[step] != pivotCol[step])
      for (int i = 0; i < 4; ++i) std::swap(a.m[i][pivotRow[step]], a.m[i][pivotCol[step]]);
  out = a;
  return out;
}

Matrix4& Matrix4::InverseSimilarity(Matrix4& out) const {
  // For M = sR, the inverse is R^T/s = M^T / s^2, and row 0's squared length is s^2. Example: s=2
  // gives a factor of 0.25, and 2R^T·0.25 = R^T/2.
  float s = 1.0f / (m[0][0] * m[0][0] + m[0][1] * m[0][1] + m[0][2] * m[0][2]);
  Matrix4 r;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r.m[i][j] = m[j][i] * s;
  for (int i = 0; i < 3; ++i) r.m[i][3] = 0.0f;
  float tx = m[3][0], ty = m[3][1], tz = m[3][2];
  // The new translation is -t times the inverted 3x3, so the point p M M⁻¹ returns to p.
  for (int j = 0; j < 3; ++j) r.m[3][j] = -(tx * r.m[0][j] + ty * r.m[1][j] + tz * r.m[2][j]);
  r.m[3][3] = 1.0f;
  out = r;
  return out;
}

bool Matrix4::IsIdentity(float tolerance) const {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      if (!(std::fabs(m[i][j] - (i == j ? 1.0f : 0.0f)) < tolerance)) return false;
  return true;
}

bool Matrix4::IsFinite() const {
  for (const auto& row : m)
    for (float x : row)
      if (!std::isfinite(x)) return false;
  return true;
}

namespace {

// Every projection writes the same five or six elements; the rest are zero.
Matrix4& SetProjection(Matrix4& out, float m00, float m11, float m22, float m23, float m30, float m31, float m32,
                       float m33) {
  out.SetZero();
  out.m[0][0] = m00, out.m[1][1] = m11, out.m[2][2] = m22, out.m[2][3] = m23;
  out.m[3][0] = m30, out.m[3][1] = m31, out.m[3][2] = m32, out.m[3][3] = m33;
  return out;
}

} // namespace

Matrix4& Matrix4::SetPerspectiveLH(float w, float h, float zn, float zf) {
  // Depth maps z=zn to 0 and z=zf to 1 once divided by w=z. For example, zn=1, zf=101 gives
  // m22=1.01 and m32=-1.01.
  return SetProjection(*this, 2.0f * zn / w, 2.0f * zn / h, zf / (zf - zn), 1.0f, 0, 0, -zn * zf / (zf - zn), 0);
}

Matrix4& Matrix4::SetPerspectiveRH(float w, float h, float zn, float zf) {
  // The camera looks down -z, so w=-z, and z=-zn maps to 0 while z=-zf maps to 1.
  return SetProjection(*this, 2.0f * zn / w, 2.0f * zn / h, zf / (zn - zf), -1.0f, 0, 0, zn * zf / (zn - zf), 0);
}

Matrix4& Matrix4::SetPerspectiveFovLH(float fov, float aspect, float zn, float zf) {
  // ys is cot(fov/2); for example, fov=π/2 gives 1.
  float ys = 1.0f / std::tan(fov / 2.0f);
  return SetProjection(*this, ys / aspect, ys, zf / (zf - zn), 1.0f, 0, 0, -zn * zf / (zf - zn), 0);
}

Matrix4& Matrix4::SetPerspectiveFovRH(float fov, float aspect, float zn, float zf) {
  float ys = 1.0f / std::tan(fov / 2.0f);
  return SetProjection(*this, ys / aspect, ys, zf / (zn - zf), -1.0f, 0, 0, zn * zf / (zn - zf), 0);
}

Matrix4& Matrix4::SetOrthoLH(float w, float h, float zn, float zf) {
  // Depth is (z - zn)/(zf - zn), and w stays 1 because m33=1.
  return SetProjection(*this, 2.0f / w, 2.0f / h, 1.0f / (zf - zn), 0, 0, 0, -zn / (zf - zn), 1.0f);
}

Matrix4& Matrix4::SetOrthoRH(float w, float h, float zn, float zf) {
  return SetProjection(*this, 2.0f / w, 2.0f / h, 1.0f / (zn - zf), 0, 0, 0, zn / (zn - zf), 1.0f);
}

Matrix4& Matrix4::SetOrthoOffCenterLH(float l, float r, float b, float t, float zn, float zf) {
  // x=l maps to -1 and x=r maps to +1: (2l - l - r)/(r - l) = -1.
  return SetProjection(*this, 2.0f / (r - l), 2.0f / (t - b), 1.0f / (zf - zn), 0, -(l + r) / (r - l),
                       -(t + b) / (t - b), -zn / (zf - zn), 1.0f);
}

Matrix4& Matrix4::SetOrthoOffCenterRH(float l, float r, float b, float t, float zn, float zf) {
  return SetProjection(*this, 2.0f / (r - l), 2.0f / (t - b), 1.0f / (zn - zf), 0, -(l + r) / (r - l),
                       -(t + b) / (t - b), zn / (zn - zf), 1.0f);
}

namespace {

Matrix4& SetView(Matrix4& out, const Vector3& eye, const Vector3& zaxis, const Vector3& up) {
  // xaxis is up × forward, normalized, and yaxis = forward × xaxis. Column j holds axis j, which
  // transposes the camera basis, and row 3 holds -dot(axis, eye), so the eye maps to the origin.
  Vector3 xaxis = Normalized(Cross(up, zaxis));
  Vector3 yaxis = Cross(zaxis, xaxis);
  const Vector3* axes[] = {&xaxis, &yaxis, &zaxis};
  for (int j = 0; j < 3; ++j) {
    out.m[0][j] = axes[j]->x;
    out.m[1][j] = axes[j]->y;
    out.m[2][j] = axes[j]->z;
    out.m[3][j] = -Dot(*axes[j], eye);
    out.m[j][3] = 0.0f;
  }
  out.m[3][3] = 1.0f;
  return out;
}

} // namespace

Matrix4& Matrix4::SetLookAtLH(const Vector3& eye, const Vector3& target, const Vector3& up) {
  return SetView(*this, eye, Normalized(target - eye), up);
}

Matrix4& Matrix4::SetLookAtRH(const Vector3& eye, const Vector3& target, const Vector3& up) {
  // The z axis points from the target back to the eye, so the camera looks down -z.
  return SetView(*this, eye, Normalized(eye - target), up);
}

Vector3 Matrix4::TransformPoint(const Vector3& p) const {
  // Column 3 is ignored, so there is no w and no divide.
  return Vector3(p.x * m[0][0] + p.y * m[1][0] + p.z * m[2][0] + m[3][0],
                 p.x * m[0][1] + p.y * m[1][1] + p.z * m[2][1] + m[3][1],
                 p.x * m[0][2] + p.y * m[1][2] + p.z * m[2][2] + m[3][2]);
}

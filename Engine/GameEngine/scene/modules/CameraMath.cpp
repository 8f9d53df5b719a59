// The camera's geometry: field of view, projections, planes in camera,
// world and object space, the culling tests and the screen mappings. All
// single precision except the stated double constants.
#include "scene/agent/Agent.h"
#include "scene/modules/Camera.h"

#include <cmath>

namespace {

// Signed distance of v from plane p. It is positive on the side the normal points to and zero on
// the plane. It is a true length only when the normal has unit length.
float Dist(const Plane& p, const Vector3& v) { return Dot(p.normal, v) + p.d; }

// A plane moved from a space into the outer one by {R, T}.
Plane ToOuter(const Plane& plane, const Transform& t) {
  // With a unit normal, the point −d·n lies on the plane, because n·(−d·n) + d = 0. That point is
  // moved as a point, while the normal is only rotated. d is then rebuilt so the moved point lies
  // on the moved plane. Example: normal (0,0,1) with d = −2 is the plane z = 2. With T = (0,0,5)
  // and no rotation, d becomes −7, the plane z = 7.
  const Vector3 p0 = plane.normal * -plane.d;
  const Vector3 world = t.mRot.Rotate(p0) + t.mTrans;
  Plane out;
  out.normal = t.mRot.Rotate(plane.normal);
  out.d = -Dot(out.normal, world);
  return out;
}

// A plane moved from the outer space into the space {q, t} places.
Plane ToInner(const Plane& plane, const Transform& t) {
  // This undoes {R, T}: the point is shifted back by T first, then turned by the conjugate, which
  // inverts R for a unit quaternion. The order matters, since shifting and turning do not commute.
  const Quaternion inverse = t.mRot.Conjugate();
  const Vector3 p0 = plane.normal * -plane.d;
  const Vector3 local = inverse.Rotate(p0 - t.mTrans);
  Plane out;
  out.normal = inverse.Rotate(plane.normal);
  out.d = -Dot(out.normal, local);
  return out;
}

// Bits 0, 1 and 2 of i pick max over min on x, y and z. So i = 0 is the min corner, i = 7 the max
// corner, and i = 5 is (max.x, min.y, max.z).
void Corners(const BoundingBox& box, Vector3 (&out)[8]) {
  for (int i = 0; i < 8; ++i)
    out[i] = Vector3(i & 1 ? box.mMax.x : box.mMin.x, i & 2 ? box.mMax.y : box.mMin.y, i & 4 ? box.mMax.z : box.mMin.z);
}

// Scales per axis in the box's own space, before any rotation. The callers that use it move the
// planes into object space instead of moving the corners out.
void ScaleCorners(Vector3 (&corners)[8], const Vector3& scale) {
  for (Vector3& c : corners) c = Vector3(c.x * scale.x, c.y * scale.y, c.z * scale.z);
}

// False when one plane has all eight corners on or behind it.
bool AnyCornerInside(const Plane* planes, int count, const Vector3 (&corners)[8]) {
  // The test goes plane by plane. A box outside the frustum near one of its edges, with some
  // corner on the inner side of each plane in turn, still passes.
  for (int p = 0; p < count; ++p) {
    bool allOut = true;
    for (const Vector3& c : corners)
      if (Dist(planes[p], c) > 0.0f) {
        allOut = false;
        break;
      }
    if (allOut) return false;
  }
  return true;
}

// True when every corner is inside every plane.
bool AllCornersInside(const Plane* planes, int count, const Vector3 (&corners)[8]) {
  // Here a corner lying exactly on a plane counts as inside.
  for (int p = 0; p < count; ++p)
    for (const Vector3& c : corners)
      if (Dist(planes[p], c) < 0.0f) return false;
  return true;
}

// The centre is only rotated and moved. The radius is multiplied by the largest scale component:
// radius 3 with scale (1, 2, 0.5) gives 6. The sphere is dropped only when its centre lies more
// than r behind some plane.
bool SphereInside(const Plane* planes, int count, const Sphere& sphere, const Transform& t, const Vector3& scale) {
  const Vector3 c = t.mRot.Rotate(sphere.mCenter) + t.mTrans;
  const float r = sphere.mRadius * std::max(scale.x, std::max(scale.y, scale.z));
  for (int p = 0; p < count; ++p)
    if (Dist(planes[p], c) < -r) return false;
  return true;
}

// Builds the axis-angle quaternion (axis·sin(a/2), cos(a/2)) and normalizes it, then turns
// axisVector by it.
Vector3 TurnedNormal(const Vector3& axisVector, const Vector3& turnAxis, float angle) {
  const float s = std::sin(angle / 2.0f);
  Quaternion q(turnAxis.x * s, turnAxis.y * s, turnAxis.z * s, std::cos(angle / 2.0f));
  q.Normalize();
  Vector3 out;
  return Quaternion::RotateVector(out, axisVector, q);
}

} // namespace

// ------------------------------------------------------------ the screen

Rect Camera::GetScreenRect() {
  CameraEnvironment& env = Environment();
  // When letterboxed, the render viewport stands for the screen; otherwise the whole game window
  // does.
  return env.IsLetterboxed() ? env.GetRenderViewport() : env.GetGameWindowRect();
}

float Camera::GetAspectRatio() {
  CameraEnvironment& env = Environment();
  if (env.IsLetterboxed()) return env.GetRenderAspect();
  const Rect r = env.GetGameWindowRect();
  // A zero-height window divides by zero here, giving an infinite or NaN ratio. UpdateSidePlanes
  // and GetProjectionMatrix both check for that.
  return float(r.Width()) / float(r.Height());
}

void Camera::GetFieldOfView(float& horizontal, float& vertical) const {
  // Without a game window, both outputs keep whatever the caller put in them, so callers preset
  // them to 0.
  if (!Environment().HasGameWindow()) return;
  vertical = VerticalFieldOfView();
  // The horizontal angle is a plain product of the vertical angle and the aspect ratio. Example:
  // vertical 1.0 with aspect 16/9 gives about 1.78.
  horizontal = vertical * GetAspectRatio();
}

float Camera::TanHalfVertical(float vertical) {
  // tan(v/2) is recomputed only when the angle changes. Written as !(==), a NaN angle never
  // matches and is recomputed on every call.
  if (!(vertical == mTanAngle)) {
    mTanAngle = vertical;
    mTanHalf = std::tan(vertical / 2.0f);
  }
  return mTanHalf;
}

// ------------------------------------------------------------ projection

const Matrix4& Camera::GetProjectionMatrix() {
  // A fixed projection returns the ortho matrix built by UpdateFixedProjection, without checking
  // the frame.
  if (mbFixedProjection) return mProjectionMatrix;
  CameraEnvironment& env = Environment();
  const int32_t frame = env.GetFrameNumber();
  // The matrix is built at most once per frame number. mProjectionFrame is set only after a good
  // build, so a failed build is tried again on the next call.
  if (mProjectionFrame == frame) return mProjectionMatrix;
  if (!env.HasGameWindow()) return mProjectionMatrix;
  const float n = mNearClip, f = mFarClip;
  float h = 0.0f, v = 0.0f;
  GetFieldOfView(h, v);
  Matrix4 projection;
  if (env.IsLetterboxed()) {
    projection.SetPerspectiveFovRH(v, env.GetRenderAspect(), n, f);
  } else {
    const Rect r = env.GetGameWindowRect();
    if (r.Width() == 0 || r.Height() == 0) return mProjectionMatrix;
    // This is the near plane's size. Example: n = 0.1 and v = 90° give a height of 0.2; on a
    // 1920×1080 window the width is about 0.356.
    const float height = 2.0f * n * std::tan(v / 2.0f);
    const float width = height * float(r.Width()) / float(r.Height());
    projection.SetPerspectiveRH(width, height, n, f);
  }
  // A degenerate view (n = f, a zero, NaN or infinite angle, a zero near
  // plane without letterbox) keeps the last matrix rather than handing the
  // renderer infinities or NaN; a negative angle is a mirrored view and
  // finite, so it is taken.
  if (!projection.IsFinite()) return mProjectionMatrix;
  mProjectionMatrix = projection;
  mProjectionFrame = frame;
  return mProjectionMatrix;
}

// The planes are in camera space with +z forward and pass through the eye (d = 0), with normals
// pointing inward. Camera +x maps to screen left, as the screen mappings below show. Each side
// normal starts perpendicular to the view axis and is turned by half the angle. Example: h = 90°
// turns the left normal by 45°, which keeps points with x ≤ z.
void Camera::UpdateSidePlanes(bool fixed, float h, float v) {
  if (!Environment().HasGameWindow()) return;
  // A zero-height window makes the angles infinite: keep the planes.
  if (!std::isfinite(h) || !std::isfinite(v)) return;
  const Vector3 up(0.0f, 1.0f, 0.0f), left(-1.0f, 0.0f, 0.0f);
  if (fixed) {
    // In fixed mode the normals are axis-aligned. Their offsets come later from SetOrthographic.
    mViewPlanes[eLeft].normal = Vector3(-1.0f, 0.0f, 0.0f);
    mViewPlanes[eRight].normal = Vector3(1.0f, 0.0f, 0.0f);
    mViewPlanes[eTop].normal = Vector3(0.0f, -1.0f, 0.0f);
    mViewPlanes[eBottom].normal = Vector3(0.0f, 1.0f, 0.0f);
  } else {
    mViewPlanes[eLeft].normal = TurnedNormal(Vector3(-1.0f, 0.0f, 0.0f), up, h / 2.0f);
    mViewPlanes[eRight].normal = TurnedNormal(Vector3(1.0f, 0.0f, 0.0f), up, -h / 2.0f);
    mViewPlanes[eTop].normal = TurnedNormal(Vector3(0.0f, -1.0f, 0.0f), left, v / 2.0f);
    mViewPlanes[eBottom].normal = TurnedNormal(Vector3(0.0f, 1.0f, 0.0f), left, -v / 2.0f);
  }
  // The two half planes run through the eye at y = 0. They split the view into an upper part (y ≥
  // 0) and a lower part (y ≤ 0).
  mViewPlanes[eUpperHalf].normal = Vector3(0.0f, 1.0f, 0.0f);
  mViewPlanes[eLowerHalf].normal = Vector3(0.0f, -1.0f, 0.0f);
  for (int i : {eLeft, eRight, eTop, eBottom, eUpperHalf, eLowerHalf}) mViewPlanes[i].d = 0.0f;
  // Marks the world planes and view matrix for a rebuild in UpdateWorldFrustum.
  mbViewDirty = true;
}

void Camera::SetFieldOfView(float degrees) {
  // An equal value returns before anything is touched. With a fixed projection the angles stay 0,
  // and only the axis-aligned normals are written.
  if (degrees == mHFOV) return;
  mHFOV = degrees;
  float h = 0.0f, v = 0.0f;
  if (!mbFixedProjection) GetFieldOfView(h, v);
  UpdateSidePlanes(mbFixedProjection, h, v);
}

void Camera::SetNearClip(float n) {
  if (n == mNearClip) return;
  mNearClip = n;
  // Inside means z ≥ n. Example: with n = 0.5, a point at z = 0.3 gives −0.2 and is outside.
  // GetProjectionMatrix reads mNearClip again only on a frame it has not yet built for.
  mViewPlanes[eNear].normal = Vector3(0.0f, 0.0f, 1.0f);
  mViewPlanes[eNear].d = -n;
  mbViewDirty = true;
}

void Camera::SetFarClip(float f) {
  if (f == mFarClip) return;
  mFarClip = f;
  // Inside means z ≤ f, since the distance is f − z.
  mViewPlanes[eFar].normal = Vector3(0.0f, 0.0f, -1.0f);
  mViewPlanes[eFar].d = f;
  mbViewDirty = true;
}

void Camera::UpdateAllProjections() {
  // Walks every registered camera and skips those with a fixed projection. Near and far planes are
  // left untouched.
  for (Camera* c = GetAllCameras().GetHead(); c; c = LinkedList<Camera, 0>::Next(c)) {
    if (c->mbFixedProjection) continue;
    float h = 0.0f, v = 0.0f;
    c->GetFieldOfView(h, v);
    c->UpdateSidePlanes(false, h, v);
  }
}

void Camera::FrustumViewPlanes(Plane (&out)[kFrustumPlaneCount]) const {
  // Only the near and four side planes are copied. The far and half planes never take part in the
  // world-space tests.
  out[eFrustumNear] = mViewPlanes[eNear];
  out[eFrustumLeft] = mViewPlanes[eLeft];
  out[eFrustumRight] = mViewPlanes[eRight];
  out[eFrustumTop] = mViewPlanes[eTop];
  out[eFrustumBottom] = mViewPlanes[eBottom];
}

void Camera::UpdateWorldFrustum() {
  // The world planes and view matrix are rebuilt together, from one transform, and only while
  // mbViewDirty is set.
  if (!mbViewDirty) return;
  const Transform t = GetWorldTransform();
  Plane view[kFrustumPlaneCount];
  FrustumViewPlanes(view);
  for (int i = 0; i < kFrustumPlaneCount; ++i) mWorldPlanes[i] = ToOuter(view[i], t);
  if (mpAgent) {
    const Vector3 forward = t.mRot.Rotate(Vector3(0.0f, 0.0f, 1.0f));
    const Vector3 up = t.mRot.Rotate(Vector3(0.0f, 1.0f, 0.0f));
    // The eye sits at the camera position, looks along its +z and takes its +y as up.
    mViewMatrix.SetLookAtRH(t.mTrans, t.mTrans + forward, up);
  } else {
    mViewMatrix.SetIdentity();
  }
  mbViewDirty = false;
}

const Matrix4& Camera::GetViewMatrix() {
  if (mbFixedProjection && !mpAgent) return mViewMatrix.SetIdentity();
  UpdateWorldFrustum();
  return mViewMatrix;
}

const Plane* Camera::GetWorldFrustumPlanes() {
  // nullptr means there is nothing to cull against. Each caller below then treats everything as
  // visible.
  if (mbFixedProjection && !mpAgent) return nullptr;
  UpdateWorldFrustum();
  return mWorldPlanes;
}

void Camera::UpdateFixedProjection() {
  if (!mbFixedProjection) return;
  // Uses a right-handed ortho with an agent and a left-handed one without. Note the
  // bottom-before-top argument order.
  if (mpAgent)
    mProjectionMatrix.SetOrthoOffCenterRH(mOrthoLeft, mOrthoRight, mOrthoBottom, mOrthoTop, mOrthoNear, mOrthoFar);
  else mProjectionMatrix.SetOrthoOffCenterLH(mOrthoLeft, mOrthoRight, mOrthoBottom, mOrthoTop, mOrthoNear, mOrthoFar);
  mViewMatrix.SetIdentity();
}

void Camera::SetFixedProjection(bool fixed) {
  // A locked projection ignores the call.
  if (mbProjectionLocked) return;
  mbFixedProjection = fixed;
  UpdateFixedProjection();
}

void Camera::SetOrthographic(float left, float right, float top, float bottom, float near, float far) {
  if (mbProjectionLocked) return;
  mOrthoLeft = left;
  mOrthoRight = right;
  mOrthoTop = top;
  mOrthoBottom = bottom;
  mOrthoNear = near;
  mOrthoFar = far;
  UpdateFixedProjection();
  // Only the offsets are written here. The normals come from SetNearClip, SetFarClip and
  // UpdateSidePlanes in fixed mode. Example: left −5 gives d = 5 with normal (−1,0,0), so x ≤ 5.
  mViewPlanes[eNear].d = -mOrthoNear;
  mViewPlanes[eFar].d = mOrthoFar;
  mViewPlanes[eLeft].d = std::fabs(mOrthoLeft);
  mViewPlanes[eRight].d = std::fabs(mOrthoRight);
  mViewPlanes[eTop].d = std::fabs(mOrthoTop);
  mViewPlanes[eBottom].d = std::fabs(mOrthoBottom);
}

bool Camera::FitOrthographicToSphere(const Sphere& sphere, const Vector3& direction) {
  if (!mpAgent || !mbFixedProjection) return false;
  // The radius is floored at 0.005. The eye sits 1.1·r back along direction from the centre. The
  // far distance is 6·r but at least 50: r = 10 gives 60, r = 2 gives 50.
  const float r = sphere.mRadius > 0.005f ? sphere.mRadius : 0.005f;
  const Vector3 eye = sphere.mCenter - direction * (r * 1.1f);
  float far = r * 6.0f;
  if (far < 50.0f) far = 50.0f;
  SetOrthographic(-r, r, r, -r, 0.1f, far);
  SetNearClip(0.1f);
  SetFarClip(far);
  Node* node = mpAgent->GetNode();
  if (!node) return true;
  if (Node* parent = node->GetParent()) {
    const Transform p = parent->GetGlobalTransform();
    // The eye is turned into the parent's space by the inverse parent transform. Only the position
    // is written; the rotation is left as it is.
    node->mLocalPos = p.mRot.Conjugate().Rotate(eye - p.mTrans);
  } else {
    node->mLocalPos = eye;
  }
  // Makes the next GetGlobalTransform see the new position.
  node->InvalidateGlobalTransform();
  return true;
}

// ------------------------------------------------------------ culling

bool Camera::IsPointInViewFrustum(const Vector3& p) const {
  // p is in camera space. Depth is checked against the clip distances directly and the sides by
  // their planes; the half planes are not tested.
  if (p.z < mNearClip || p.z > mFarClip) return false;
  for (int i : {eLeft, eRight, eTop, eBottom})
    if (Dist(mViewPlanes[i], p) < 0.0f) return false;
  return true;
}

bool Camera::IsSphereInFrustum(const Sphere& sphere, const Transform& transform, const Vector3& scale) {
  const Plane* planes = GetWorldFrustumPlanes();
  // Unlike the box tests, this one does not look at mbCullObjects.
  return !planes || SphereInside(planes, kFrustumPlaneCount, sphere, transform, scale);
}

bool Camera::IsBoxInFrustum(const BoundingBox& box, const Transform& transform, const Vector3& scale) {
  if (!mbCullObjects) return true;
  const Plane* planes = GetWorldFrustumPlanes();
  if (!planes) return true;
  Matrix4 m;
  // The corners go through scale, rotation and translation into world space and are tested there
  // against the cached world planes.
  m.Compose(scale, transform.mRot, transform.mTrans);
  Vector3 corners[8];
  Corners(box, corners);
  for (Vector3& c : corners) c = m.TransformPoint(c);
  return AnyCornerInside(planes, kFrustumPlaneCount, corners);
}

bool Camera::IsBoxInsideFrustumUncached(const BoundingBox& box, const Transform& transform, const Vector3& scale) {
  // This bypasses the cache: the planes come from the current view planes and agent transform on
  // every call. They are then carried into the object's space, where the corners are only scaled.
  // It needs the whole box inside, unlike IsBoxInFrustum.
  if (mbFixedProjection && !mpAgent) return true;
  const Transform agent = GetWorldTransform();
  Plane planes[kFrustumPlaneCount];
  FrustumViewPlanes(planes);
  for (Plane& p : planes) p = ToInner(ToOuter(p, agent), transform);
  Vector3 corners[8];
  Corners(box, corners);
  ScaleCorners(corners, scale);
  return AllCornersInside(planes, kFrustumPlaneCount, corners);
}

void Camera::HalfFrustumWorldPlanes(bool upper, Plane (&out)[kFrustumPlaneCount]) {
  out[0] = mViewPlanes[eNear];
  out[1] = mViewPlanes[eLeft];
  out[2] = mViewPlanes[eRight];
  // The upper half is bounded by the top plane and y ≥ 0. The lower half is bounded by y ≤ 0 and
  // the bottom plane. These planes are rebuilt on every call and never cached.
  out[3] = upper ? mViewPlanes[eTop] : mViewPlanes[eLowerHalf];
  out[4] = upper ? mViewPlanes[eUpperHalf] : mViewPlanes[eBottom];
  const Transform agent = GetWorldTransform();
  for (Plane& p : out) p = ToOuter(p, agent);
}

bool Camera::IsSphereInHalfFrustum(const Sphere& sphere, const Transform& transform, const Vector3& scale, bool upper) {
  if (mbFixedProjection && !mpAgent) return true;
  Plane planes[kFrustumPlaneCount];
  HalfFrustumWorldPlanes(upper, planes);
  return SphereInside(planes, kFrustumPlaneCount, sphere, transform, scale);
}

bool Camera::IsBoxInHalfFrustum(const BoundingBox& box, const Transform& transform, const Vector3& scale, bool upper) {
  if (!mbCullObjects || (mbFixedProjection && !mpAgent)) return true;
  Plane planes[kFrustumPlaneCount];
  HalfFrustumWorldPlanes(upper, planes);
  for (Plane& p : planes) p = ToInner(p, transform);
  Vector3 corners[8];
  Corners(box, corners);
  ScaleCorners(corners, scale);
  return AnyCornerInside(planes, kFrustumPlaneCount, corners);
}

// Fills mLocalPlanes, which all four IsLocal/IsScaledLocal tests below read. It must be called
// with the object's transform first. Without world planes, the previous local planes stay.
void Camera::TransformFrustumPlanesToLocal(const Transform& transform) {
  const Plane* world = GetWorldFrustumPlanes();
  if (!world) return;
  for (int i = 0; i < kFrustumPlaneCount; ++i) mLocalPlanes[i] = ToInner(world[i], transform);
}

bool Camera::IsLocalBoxInFrustum(const BoundingBox& box) const {
  if (!mbCullObjects) return true;
  // Per plane, the corner farthest along its normal decides: when even that
  // one is on or behind the plane, so are all eight.
  for (const Plane& p : mLocalPlanes) {
    const Vector3 far(p.normal.x > 0.0f ? box.mMax.x : box.mMin.x, p.normal.y > 0.0f ? box.mMax.y : box.mMin.y,
                      p.normal.z > 0.0f ? box.mMax.z : box.mMin.z);
    // A zero distance rejects here too. Example: normal (1,0,0) with d = −4 keeps x ≥ 4. A box
    // spanning x from 1 to 3 gives −1 at its max corner and is rejected.
    if (Dist(p, far) <= 0.0f) return false;
  }
  return true;
}

bool Camera::IsScaledLocalBoxInFrustum(const BoundingBox& box, const Vector3& scale) const {
  if (!mbCullObjects) return true;
  Vector3 corners[8];
  Corners(box, corners);
  // The scale is applied to the corners, because the local planes carry only rotation and
  // translation.
  ScaleCorners(corners, scale);
  return AnyCornerInside(mLocalPlanes, kFrustumPlaneCount, corners);
}

bool Camera::IsLocalBoxInsideFrustum(const BoundingBox& box) const {
  if (!mbCullObjects) return true;
  Vector3 corners[8];
  Corners(box, corners);
  return AllCornersInside(mLocalPlanes, kFrustumPlaneCount, corners);
}

bool Camera::IsScaledLocalBoxInsideFrustum(const BoundingBox& box, const Vector3& scale) const {
  if (!mbCullObjects) return true;
  Vector3 corners[8];
  Corners(box, corners);
  ScaleCorners(corners, scale);
  return AllCornersInside(mLocalPlanes, kFrustumPlaneCount, corners);
}

// ------------------------------------------------------------ mappings

Vector3 Camera::WorldPosToViewportPos(const Vector3& world) {
  // Returns screen fractions together with the camera depth.
  if (!Environment().HasGameWindow() || (mbFixedProjection && !mpAgent)) return Vector3();
  const Rect screen = GetScreenRect();
  // A zero-size screen has no fractions: answer as without a window.
  if (screen.Width() == 0 || screen.Height() == 0) return Vector3();
  Vector3 p = GetWorldTransform().ToLocal(world);
  // A depth of exactly 0 is nudged off zero before the divisions. Points behind the camera (z < 0)
  // come out mirrored.
  if (p.z == 0.0f) p.z = -1e-6f;
  const float W = float(screen.Width()), H = float(screen.Height());
  const float f = (H / 2.0f) / TanHalfVertical(VerticalFieldOfView());
  // f is the focal length in pixels. Example: H = 1080 and v = 90° give f = 540. With W = 1920,
  // the point (1,0,2) maps to x = (960 − 270)/1920 ≈ 0.359.
  return Vector3((W / 2.0f - p.x * f / p.z) / W, (H / 2.0f - p.y * f / p.z) / H, p.z);
}

// This is the inverse of WorldPosToViewportPos at a given camera depth. The centre pixel (W/2,
// H/2) maps to (0, 0, depth), straight ahead.
Vector3 Camera::ScreenPosToWorldPos(int32_t x, int32_t y, float depth, bool relative) {
  if (!Environment().HasGameWindow() || (mbFixedProjection && !mpAgent)) return Vector3();
  const Rect screen = GetScreenRect();
  const int32_t W = screen.Width(), H = screen.Height();
  if (relative) {
    // In relative mode, x and y are window coordinates. They are shifted by the screen origin and
    // clamped to [0, W] and [0, H].
    x = std::clamp(x - screen.left, 0, std::max(W, 0));
    y = std::clamp(y - screen.top, 0, std::max(H, 0));
  }
  if (W == 0 || H == 0) return Vector3(0.0f, 0.0f, 1.0f);
  const float f = (float(H) / 2.0f) / TanHalfVertical(VerticalFieldOfView());
  const Vector3 point((float(W) / 2.0f - float(x)) * depth / f, (float(H) / 2.0f - float(y)) * depth / f, depth);
  return GetWorldTransform().ToWorld(point);
}

Vector3 Camera::ViewportPosToWorldDir(int32_t x, int32_t y) {
  if (!Environment().HasGameWindow() || (mbFixedProjection && !mpAgent)) return Vector3(0.0f, 0.0f, 1.0f);
  const Rect screen = GetScreenRect();
  const int32_t W = screen.Width(), H = screen.Height();
  if (Environment().IsLetterboxed()) {
    x = std::clamp(x, 0, std::max(W, 0));
    y = std::clamp(y, 0, std::max(H, 0));
  }
  if (W == 0 || H == 0) return Vector3(0.0f, 0.0f, 1.0f);
  const float f = (float(H) / 2.0f) / TanHalfVertical(VerticalFieldOfView());
  // Only rotation is applied, so the result is a direction from the eye, not a point. It is then
  // scaled to unit length.
  const Vector3 d = GetWorldTransform().mRot.Rotate(Vector3(float(W) / 2.0f - float(x), float(H) / 2.0f - float(y), f));
  return d * (1.0f / std::sqrt(d.LengthSquared()));
}

Vector3 Camera::ScreenPosToWorldDir(int32_t x, int32_t y) {
  // Without a window, ViewportPosToWorldDir returns (0, 0, 1) straight away.
  if (!Environment().HasGameWindow()) return ViewportPosToWorldDir(0, 0);
  const Rect viewport = Environment().GetRenderViewport();
  return ViewportPosToWorldDir(x - viewport.left, y - viewport.top);
}

Vector2 Camera::WindowPosToViewportPos(const Vector2& pos) {
  if (!Environment().HasGameWindow()) return Vector2();
  const Rect viewport = Environment().GetRenderViewport();
  return Vector2(pos.x - float(viewport.left), pos.y - float(viewport.top));
}

Vector2 Camera::ViewportFractionToPixels(const Vector2& fraction) {
  const Rect viewport = Environment().GetRenderViewport();
  // Clamps a fraction to [0, 1]. A NaN fails v > 0 and becomes 0.
  auto unit = [](float v) { return v > 0.0f ? (v >= 1.0f ? 1.0f : v) : 0.0f; };
  return Vector2(unit(fraction.x) * float(viewport.Width()), unit(fraction.y) * float(viewport.Height()));
}

float Camera::GetPixelScale(const Vector3& world) { return GetPixelScaleClamped(world, 0.0f, 0.0f); }

// The depth's magnitude is clamped to [minimum, maximum], and a 0 turns either bound off. The sign
// is kept. Example: z = −100 with maximum 50 gives −50. The minimum is applied second, so it wins
// when it exceeds the maximum.
float Camera::GetPixelScaleClamped(const Vector3& world, float maximum, float minimum) {
  if (mbFixedProjection && !mpAgent) return 0.0f;
  float h = 0.0f, v = 0.0f;
  GetFieldOfView(h, v);
  const float z = GetWorldTransform().ToLocal(world).z;
  const float sign = z < 0.0f ? -1.0f : 1.0f;
  float depth = z;
  if (maximum != 0.0f && maximum < std::fabs(z)) depth = sign * maximum;
  if (minimum != 0.0f && minimum > std::fabs(z)) depth = sign * minimum;
  // The product is taken in double, times the given constant, and rounded back to float.
  return float(double(std::tan(v / 2.0f) * depth) * 0.20000000298023224);
}

float Camera::GetDistanceForPixelWidth(int32_t pixels) {
  float h = 0.0f, v = 0.0f;
  GetFieldOfView(h, v);
  // Example: a width of 1920, 10 pixels and h = 90° give 1920/20 = 96. pixels = 0 divides by zero.
  return float(GetScreenRect().Width()) / (2.0f * float(pixels) * std::tan(h / 2.0f));
}

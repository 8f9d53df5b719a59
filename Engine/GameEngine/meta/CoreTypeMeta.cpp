/*
 * Builds the reflection descriptions of the core value types. Each InitMetaClassDescription fills
 * a description with its members through SetMetaMembers and, for some types, installs operation
 * handlers through InstallMetaOperations. Both use function-local static arrays, because the
 * description keeps pointers into them after the call. The handlers are thin templates in the
 * anonymous namespace: they cast userData to the stream or record each operation passes, then call
 * the type's own ToString, FromString or IsEquivalent. Vector3 and Quaternion serialise as raw
 * bytes, BinaryBuffer as a size followed by its data, and Color and Polar get function tables
 * whose New and Construct start from a fixed value.
 */
#include "meta/CoreTypeMeta.h"

#include "core/BinaryBuffer.h"
#include "core/Color.h"
#include "core/Flags.h"
#include "core/Geometry.h"
#include "core/Quaternion.h"
#include "core/Range.h"
#include "core/Rect.h"
#include "core/UID.h"
#include "core/Vector.h"
#include "meta/MetaBuilder.h"
#include "meta/MetaDefaultOperations.h"
#include "meta/MetaOperation.h"
#include "meta/MetaStream.h"
#include "meta/MetaTypes.h"

#include <cstring>
#include <type_traits>

namespace {

// Copies the object's sizeof(T) bytes straight to or from the stream, in memory order. The
// static_assert limits this to standard-layout types made of whole float-sized words. A null
// stream or object fails before the stream is touched; otherwise the answer is done in either
// direction.
template <class T>
int RawSerialize(void* object, void* userData) {
  static_assert(std::is_standard_layout_v<T> && sizeof(T) % sizeof(float) == 0);
  auto* stream = static_cast<MetaStream*>(userData);
  if (!stream || !object) return eMetaOpFailed;
  if (stream->IsWriting()) stream->WriteBytes(object, sizeof(T));
  else stream->ReadBytes(object, sizeof(T));
  return eMetaOpDone;
}

template <class T>
int ToText(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
  // userData is the String that receives the type's own ToString result; without it there is
  // nowhere to write, so the call fails.
  if (!userData) return eMetaOpFailed;
  *static_cast<String*>(userData) = static_cast<const T*>(object)->ToString();
  return eMetaOpDone;
}

// Parsing never fails: missing numbers read as 0.
template <class T>
int FromText(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
  // A null userData is parsed as empty text rather than reported, so the object is still
  // overwritten.
  static_cast<T*>(object)->FromString(userData ? static_cast<const String*>(userData)->c_str() : "");
  return eMetaOpDone;
}

template <class T>
int Equivalent(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
  // userData is an EquivalenceRecord whose mpOther must point at another object of the same T. The
  // answer lands in mbEqual, and the return code only says whether a comparison ran.
  auto* record = static_cast<EquivalenceRecord*>(userData);
  if (!record || !record->mpOther) return eMetaOpFailed;
  record->mbEqual = static_cast<const T*>(object)->IsEquivalent(*static_cast<const T*>(record->mpOther));
  return eMetaOpDone;
}

// Only an int converts into a flag word; any other source fails silently
// and leaves the word as it was.
int FlagsConvertFrom(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
  auto* record = static_cast<ConvertFromRecord*>(userData);
  if (!record || !record->mpFromObject || record->mpFromType != GetMetaClassDescription<int>()) return eMetaOpFailed;
  // The int's four bytes are copied as they are, so -1 gives a word with every bit set.
  std::memcpy(&static_cast<Flags*>(object)->mFlags, record->mpFromObject, sizeof(int32_t));
  return eMetaOpDone;
}

// The descriptions of a colour and of a polar direction make opaque black
// and the unit direction (1, 0, 0), what a value of either starts as
// wherever the engine makes one by type (a new property key, a stored
// value read into a fresh object); the types' own constructors stay zero.
template <class T, const T& Start>
struct StartValueFunctions : MetaPlainFunctions<T> {
  static void* New() {
    // The lambda copies Start into the new object, so a value made by type never starts at the
    // constructor's zeros.
    return MetaNewOrNull<T>([] { return new T(Start); });
  }
  static void Construct(void* memory) {
    // Placement-new into memory the caller supplies; a null address does nothing.
    if (memory) ::new (memory) T(Start);
  }
  static constexpr MetaClassFunctionTable Table() {
    // Starts from the plain table so every other entry stays that of a plain type; only New and
    // Construct are replaced.
    MetaClassFunctionTable t = MetaPlainFunctions<T>::Table();
    t.New = New;
    t.Construct = Construct;
    return t;
  }
};

// Start is a template reference parameter, so the start value needs static storage; a
// namespace-scope constexpr object gives it that.
constexpr Polar kPolarStart(1.0f, 0.0f, 0.0f);
// Built at compile time, so the tables already exist when any builder stores their address in a
// description.
constexpr MetaClassFunctionTable kColorFunctions = StartValueFunctions<Color, Color::Black>::Table();
constexpr MetaClassFunctionTable kPolarFunctions = StartValueFunctions<Polar, kPolarStart>::Table();

} // namespace

int SerializeVector3(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
  // Has the operation-handler signature so the Vector3 Serialize entry can point at it; the
  // description and member arguments are unused.
  return RawSerialize<Vector3>(object, userData);
}

int SerializeQuaternion(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
  return RawSerialize<Quaternion>(object, userData);
}

int SerializeBinaryBuffer(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
  auto* stream = static_cast<MetaStream*>(userData);
  if (!stream || !object) return eMetaOpFailed;
  auto& buffer = *static_cast<BinaryBuffer*>(object);
  if (stream->IsWriting()) {
    // The size goes out as the four raw bytes of mDataSize, followed by the data only when there
    // is any. An empty buffer therefore writes exactly 4 bytes.
    stream->WriteBytes(&buffer.mDataSize, 4);
    if (buffer.mDataSize > 0) stream->WriteBytes(buffer.mpData, uint32_t(buffer.mDataSize));
    return eMetaOpDone;
  }
  int32_t stored = 0;
  // The short-circuit keeps AllocateForRead from running when the size itself could not be read.
  // Passing the bytes left lets it refuse a size the stream cannot hold: a stored 100 with 40
  // bytes left fails here.
  bool ok = stream->ReadBytes(&stored, 4) == 4 && buffer.AllocateForRead(stored, stream->GetBytesLeft());
  // A zero size allocates nothing and needs no read.
  if (ok && buffer.mDataSize > 0)
    ok = stream->ReadBytes(buffer.mpData, uint32_t(buffer.mDataSize)) == uint32_t(buffer.mDataSize);
  if (ok) return eMetaOpDone;
  // On any read failure the buffer is cleared and the stream flagged, so the caller sees the
  // failure on the stream as well as in the return code.
  buffer.Clear();
  stream->SetError();
  return eMetaOpFailed;
}

// ---------------------------------------------------------------- builders

void Vector2::InitMetaClassDescription(MetaClassDescription& d) {
  // The arrays are static because the description keeps their addresses. constinit zero-fills them
  // before any code runs, and each is sized to the list passed below it.
  static constinit MetaMemberDescription sMembers[2]{};
  static constinit MetaOperationDescription sOps[1]{};
  d.mFlags |= MetaFlag_NoBlock | MetaFlag_Intrinsic;
  SetMetaMembers(d, sMembers, {META_MEMBER(Vector2, x), META_MEMBER(Vector2, y)});
  // Only Equivalence is installed here; Vector2 has no Serialize, ToString or FromString entry of
  // its own.
  InstallMetaOperations(d, sOps, {{eMetaOperation_Equivalence, Equivalent<Vector2>}});
}

void Vector3::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[3]{};
  static constinit MetaOperationDescription sOps[4]{};
  d.mFlags |= MetaFlag_NoBlock | MetaFlag_Intrinsic;
  SetMetaMembers(d, sMembers, {META_MEMBER(Vector3, x), META_MEMBER(Vector3, y), META_MEMBER(Vector3, z)});
  InstallMetaOperations(d, sOps,
                        {{eMetaOperation_Serialize, SerializeVector3},
                         {eMetaOperation_ToString, ToText<Vector3>},
                         {eMetaOperation_FromString, FromText<Vector3>},
                         {eMetaOperation_Equivalence, Equivalent<Vector3>}});
}

void BoundingBox::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[2]{};
  // Members only: a box installs no handler for any operation.
  SetMetaMembers(d, sMembers, {META_MEMBER(BoundingBox, mMin), META_MEMBER(BoundingBox, mMax)});
}

void Sphere::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[2]{};
  SetMetaMembers(d, sMembers, {META_MEMBER(Sphere, mCenter), META_MEMBER(Sphere, mRadius)});
}

void Quaternion::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[4]{};
  static constinit MetaOperationDescription sOps[4]{};
  d.mFlags |= MetaFlag_NoBlock | MetaFlag_Intrinsic;
  SetMetaMembers(
      d, sMembers,
      {META_MEMBER(Quaternion, x), META_MEMBER(Quaternion, y), META_MEMBER(Quaternion, z), META_MEMBER(Quaternion, w)});
  InstallMetaOperations(d, sOps,
                        {{eMetaOperation_Serialize, SerializeQuaternion},
                         {eMetaOperation_ToString, ToText<Quaternion>},
                         {eMetaOperation_FromString, FromText<Quaternion>},
                         {eMetaOperation_Equivalence, Equivalent<Quaternion>}});
}

void Polar::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[3]{};
  static constinit MetaOperationDescription sOps[3]{};
  // Unlike Vector3, Polar installs no Serialize entry and sets no flags. Its function table is the
  // one whose values start at (1, 0, 0).
  d.mpFunctions = &kPolarFunctions;
  SetMetaMembers(d, sMembers, {META_MEMBER(Polar, mR), META_MEMBER(Polar, mTheta), META_MEMBER(Polar, mPhi)});
  InstallMetaOperations(d, sOps,
                        {{eMetaOperation_ToString, ToText<Polar>},
                         {eMetaOperation_FromString, FromText<Polar>},
                         {eMetaOperation_Equivalence, Equivalent<Polar>}});
}

template <>
void TRange<float>::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[2]{};
  SetMetaMembers(d, sMembers, {META_MEMBER(TRange<float>, min), META_MEMBER(TRange<float>, max)});
}

// A transform has no text form: both text operations answer done and
// change nothing.
void Transform::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[2]{};
  static constinit MetaOperationDescription sOps[2]{};
  // mRot and mTrans are the two fields that InterpolateTransform in IntrinsicMeta blends
  // separately.
  SetMetaMembers(d, sMembers, {META_MEMBER(Transform, mRot), META_MEMBER(Transform, mTrans)});
  InstallMetaOperations(
      d, sOps,
      {{eMetaOperation_ToString, MetaOperation_AnswerDone}, {eMetaOperation_FromString, MetaOperation_AnswerDone}});
}

void Color::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[4]{};
  static constinit MetaOperationDescription sOps[3]{};
  d.mFlags |= MetaFlag_NoBlock | MetaFlag_Intrinsic;
  // The table is set before the members, and it is the only change from the plain functions apart
  // from the operations below.
  d.mpFunctions = &kColorFunctions;
  SetMetaMembers(d, sMembers,
                 {META_MEMBER(Color, r), META_MEMBER(Color, g), META_MEMBER(Color, b), META_MEMBER(Color, a)});
  InstallMetaOperations(d, sOps,
                        {{eMetaOperation_ToString, ToText<Color>},
                         {eMetaOperation_FromString, FromText<Color>},
                         {eMetaOperation_Equivalence, Equivalent<Color>}});
}

void Flags::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[1]{};
  static constinit MetaOperationDescription sOps[2]{};
  d.mFlags |= MetaFlag_NoBlock;
  SetMetaMembers(d, sMembers, {META_MEMBER(Flags, mFlags)});
  InstallMetaOperations(d, sOps,
                        {{eMetaOperation_ConvertFrom, FlagsConvertFrom}, {kMetaOperation4, MetaOperation_AnswerDone}});
}

namespace UID {

void Generator::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[1]{};
  // The counter miNextUniqueID is the only described member, so it is all that reflection sees of
  // a generator.
  SetMetaMembers(d, sMembers, {META_MEMBER(Generator, miNextUniqueID)});
}

MetaClassDescription* Generator::GetConcreteMetaClassDescription() const {
  // Answers the static Generator description, the same pointer
  // GetMetaClassDescription<Generator>() gives.
  return GetMetaClassDescription<Generator>();
}

// The id's member flag 0x20 is carried for the code that reads it.
void Owner::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[1]{};
  SetMetaMembers(d, sMembers, {META_MEMBER(Owner, miUniqueID, 0x20)});
}

// Answers the static Owner description, the same pointer GetMetaClassDescription<Owner>() gives.
MetaClassDescription* Owner::GetConcreteMetaClassDescription() const { return GetMetaClassDescription<Owner>(); }

} // namespace UID

// Described, and so stored, left, right, top, bottom.
void Rect::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[4]{};
  SetMetaMembers(
      d, sMembers,
      {META_MEMBER(Rect, left), META_MEMBER(Rect, right), META_MEMBER(Rect, top), META_MEMBER(Rect, bottom)});
}

void BinaryBuffer::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[1]{};
  static constinit MetaOperationDescription sOps[1]{};
  // mDataSize is the only described member. The bytes behind mpData reach a stream only through
  // the Serialize handler installed next.
  SetMetaMembers(d, sMembers, {META_MEMBER(BinaryBuffer, mDataSize)});
  InstallMetaOperations(d, sOps, {{eMetaOperation_Serialize, SerializeBinaryBuffer}});
}

/*
 * Gives the built-in scalar types and String their operation handlers: serialisation, text
 * conversion, state checksums, equivalence, conversion, comparison, interpolation and arithmetic.
 * Each handler takes the object and a userData whose type depends on the operation (a MetaStream,
 * a String or one of the record structs), and writes its answer through that. Each Register
 * function installs one operation across several types from its own static node array, since the
 * descriptions keep the nodes' addresses. RegisterIntrinsicMetaOperations runs eight of these
 * functions in turn.
 */
#include "meta/IntrinsicMeta.h"

#include "core/Checksum.h"
#include "core/Flags.h"
#include "core/Quaternion.h"
#include "core/Symbol.h"
#include "core/Vector.h"
#include "meta/MetaBuilder.h"
#include "meta/MetaDefaultOperations.h"
#include "meta/MetaTypes.h"
#include "meta/StringMeta.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <locale.h>

// Text: the engine's long is 32 bits in text too, so "%ld" prints as "%d"
// of the 32-bit value; numbers are read and written in the "C" locale.

namespace {

// Flags is recognised by the CRC of its name, computed at compile time, rather than by description
// pointer.
constexpr uint64_t kFlagsHash = MakeSymbol("Flags").GetCRC();

locale_t CLocale() {
  // The C numeric locale is made once on first use and kept, so "1.5" parses as 1.5 even when the
  // program's locale uses a comma as the decimal mark.
  static const locale_t loc = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(0));
  return loc;
}

template <class T>
T& As(void* object) {
  return *static_cast<T*>(object);
}

String& Text(void* userData) { return *static_cast<String*>(userData); }

// ---------------------------------------------------------------- Serialize

// Reading takes '1' or '0'; any other first byte starts the older 4-byte
// form, true when any of its bytes is set.
int SerializeBoolImpl(void* object, MetaStream& stream) {
  bool& value = As<bool>(object);
  if (stream.IsWriting()) {
    // Written as a single ASCII digit byte.
    const char c = value ? '1' : '0';
    stream.WriteBytes(&c, 1);
    return eMetaOpDone;
  }
  // Preset to '0', so a read that delivers nothing gives false.
  uint8_t first = '0';
  stream.ReadBytes(&first, 1);
  if (first == '0' || first == '1') {
    value = first == '1';
    return eMetaOpDone;
  }
  uint32_t rest = 0;
  // The first byte is already consumed, so three more complete the older 4-byte value. rest starts
  // at 0, so only bytes that actually arrive count. For example, 00 00 00 00 gives false and 00 01
  // 00 00 gives true.
  stream.ReadBytes(&rest, 3);
  value = first != 0 || rest != 0;
  return eMetaOpDone;
}

// ----------------------------------------------------------------- ToString

int ToStringText(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
  Text(userData) = As<String>(object);
  return eMetaOpDone;
}

int ToStringBool(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
  // Capitalised words, which FromStringBool's list accepts back.
  Text(userData) = As<bool>(object) ? "True" : "False";
  return eMetaOpDone;
}

// The 32-bit word as a signed decimal ("%d", and "%ld" of a 32-bit long):
// one handler for int and unsigned int, another for the two longs.
template <int Family>
int ToStringWord(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
  int32_t value;
  // Family only separates the instantiations. The body reads the same four bytes either way, so an
  // unsigned int of 4294967295 prints as -1.
  std::memcpy(&value, object, 4);
  Text(userData) = String(value);
  return eMetaOpDone;
}

template <class T>
int ToStringUnsignedNarrow(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
  // Widened to int32 first, so 255 prints as 255, not -1.
  Text(userData) = String(int32_t(As<T>(object)));
  return eMetaOpDone;
}

int ToStringFloat(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
  Text(userData) = String(As<float>(object));
  return eMetaOpDone;
}

int ToStringU64(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
  Text(userData) = String(As<uint64_t>(object));
  return eMetaOpDone;
}

// --------------------------------------------------------------- FromString

int FromStringText(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
  As<String>(object) = Text(userData);
  return eMetaOpDone;
}

int FromStringBool(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
  // Exact, case-sensitive matches only; anything else, including "yes" or " true", gives false.
  static const char* const kTrue[] = {"true", "1", "True", "TRUE", "t", "T"};
  const String& text = Text(userData);
  bool value = false;
  for (const char* word : kTrue)
    if (text == word) value = true;
  As<bool>(object) = value;
  return eMetaOpDone;
}

// atoi as a 32-bit long has it: leading blanks, a sign, the digits up to the
// first other character, 0 without digits, held to the 32-bit range.
int FromStringWord(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
  errno = 0;
  long long value = std::strtoll(Text(userData).c_str(), nullptr, 10);
  // The clamp is done by hand on strtoll's 64-bit result, so "3000000000" gives 2147483647.
  if (value > INT32_MAX) value = INT32_MAX;
  if (value < INT32_MIN) value = INT32_MIN;
  const int32_t word = int32_t(value);
  std::memcpy(object, &word, 4);
  return eMetaOpDone;
}

// strtoul in base 10 with a 32-bit unsigned long: a magnitude beyond 32 bits
// gives 0xFFFFFFFF, a negative number wraps.
int FromStringULong(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
  const char* text = Text(userData).c_str();
  const char* p = text;
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  const bool negative = *p == '-';
  errno = 0;
  const unsigned long long raw = std::strtoull(text, nullptr, 10);
  // strtoull returns a negative number's magnitude negated; undoing that recovers the magnitude so
  // the range test applies to it. For example, "-1" gives raw 2^64-1 and magnitude 1, which wraps
  // to 0xFFFFFFFF.
  const unsigned long long magnitude = negative ? 0ull - raw : raw;
  uint32_t value;
  if (errno == ERANGE || magnitude > 0xFFFFFFFFull) value = 0xFFFFFFFFu;
  else value = negative ? uint32_t(0u - uint32_t(magnitude)) : uint32_t(magnitude);
  As<ULong32>(object) = value;
  return eMetaOpDone;
}

int FromStringFloat(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
  // The double is narrowed to float, and text with no number gives 0.
  As<float>(object) = static_cast<float>(strtod_l(Text(userData).c_str(), nullptr, CLocale()));
  return eMetaOpDone;
}

int AnswerDone(void*, MetaClassDescription*, MetaMemberDescription*, void*) { return eMetaOpDone; }

// ---------------------------------------------------- ObjectState, Equivalence

template <size_t Width>
int ObjectStateBytes(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
  auto* record = static_cast<ObjectStateRecord*>(userData);
  // Folds the object's Width raw bytes into the running CRC. A null record is skipped, but the
  // call still answers done.
  if (record) record->mCrc = Crc32Update(record->mCrc, object, Width);
  return eMetaOpDone;
}

// Bit patterns: 0.0 and -0.0 differ, a NaN equals the same NaN.
template <size_t Width>
int EquivalenceBytes(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
  auto* record = static_cast<EquivalenceRecord*>(userData);
  // A missing record or other object leaves mbEqual untouched and still answers done, whereas the
  // typed Equivalent in CoreTypeMeta fails in that case.
  if (record && record->mpOther) record->mbEqual = std::memcmp(object, record->mpOther, Width) == 0;
  return eMetaOpDone;
}

int EquivalenceText(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
  auto* record = static_cast<EquivalenceRecord*>(userData);
  // Strings compare by content through String's ==, not by their bytes in memory.
  if (record && record->mpOther) record->mbEqual = As<String>(object) == *static_cast<const String*>(record->mpOther);
  return eMetaOpDone;
}

// ---------------------------------------------------------------- ConvertFrom

int ConvertToInt(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
  auto* record = static_cast<ConvertFromRecord*>(userData);
  if (!record || !record->mpFromObject || !record->mpFromType) return eMetaOpFailed;
  const MetaClassDescription* from = record->mpFromType;
  int32_t value;
  // Flags is matched by hash and the other sources by pointer. An unsigned int keeps its bits
  // (4294967295 becomes -1), and a bool gives 0 or 1.
  if (from->mTypeHash == kFlagsHash) value = static_cast<const Flags*>(record->mpFromObject)->mFlags;
  else if (from == GetMetaClassDescription<unsigned int>())
    value = int32_t(*static_cast<const uint32_t*>(record->mpFromObject));
  else if (from == GetMetaClassDescription<bool>()) value = *static_cast<const bool*>(record->mpFromObject) ? 1 : 0;
  else return eMetaOpFailed;
  As<int32_t>(object) = value;
  return eMetaOpDone;
}

int ConvertToULong(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
  auto* record = static_cast<ConvertFromRecord*>(userData);
  if (!record || !record->mpFromObject || record->mpFromType != GetMetaClassDescription<int>()) return eMetaOpFailed;
  // The int's bits are kept: -1 becomes 4294967295.
  As<ULong32>(object) = uint32_t(*static_cast<const int32_t*>(record->mpFromObject));
  return eMetaOpDone;
}

int IntrinsicAnswerFailed(void*, MetaClassDescription*, MetaMemberDescription*, void*) { return eMetaOpFailed; }

// ----------------------------------------------------------------- Comparison

// As numbers of type Value: with a NaN all three flags are false.
template <class Stored, class Value>
int CompareValues(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
  auto* record = static_cast<ComparisonRecord*>(userData);
  if (!record || !record->mpOther) return eMetaOpFailed;
  // Both sides are widened to Value before comparing. A char is read as signed char, so a stored
  // byte of 200 compares as -56.
  const Value a = Value(As<Stored>(object));
  const Value b = Value(*static_cast<const Stored*>(record->mpOther));
  record->mbEqual = a == b;
  record->mbGreater = a > b;
  record->mbLess = a < b;
  return eMetaOpDone;
}

// -------------------------------------------------------------- Interpolate

template <class T>
int InterpolateNumber(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
  auto* record = static_cast<InterpolateRecord*>(userData);
  if (!record || !record->mpTarget) return eMetaOpFailed;
  T& value = As<T>(object);
  const T target = *static_cast<const T*>(record->mpTarget);
  if constexpr (std::is_floating_point_v<T>) {
    // A factor of 0 keeps the value and a factor of 1 reaches the target.
    value = value + (target - value) * record->mFactor;
  } else {
    // Integers move by the signed difference times the factor, that product
    // truncated toward zero (10 toward 7 by one half is 9); in double
    // precision, and a result outside 32 bits keeps the value (the factor
    // is meant to lie in [0, 1]).
    const double step = std::trunc((double(target) - double(value)) * double(record->mFactor));
    // The difference is taken in double, so an unsigned value moving backward does not wrap: 10
    // toward 3 by one half is step -3, giving 7.
    const double moved = double(value) + step;
    if (moved >= double(std::numeric_limits<T>::min()) && moved <= double(std::numeric_limits<T>::max()))
      value = T(moved);
  }
  return eMetaOpDone;
}

// The math types: vectors per component, rotations along the shorter arc
// (not normalised), placements both ways at once.
int InterpolateVector3(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
  auto* record = static_cast<InterpolateRecord*>(userData);
  if (!record || !record->mpTarget) return eMetaOpFailed;
  Vector3& value = As<Vector3>(object);
  const Vector3 target = *static_cast<const Vector3*>(record->mpTarget);
  const float f = record->mFactor;
  value = Vector3(value.x + (target.x - value.x) * f, value.y + (target.y - value.y) * f,
                  value.z + (target.z - value.z) * f);
  return eMetaOpDone;
}

int InterpolateQuaternion(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
  auto* record = static_cast<InterpolateRecord*>(userData);
  if (!record || !record->mpTarget) return eMetaOpFailed;
  Quaternion& value = As<Quaternion>(object);
  // Copied first because Slerp writes its result into value, which is also where the start
  // rotation lives.
  const Quaternion from = value;
  Quaternion::Slerp(value, from, *static_cast<const Quaternion*>(record->mpTarget), record->mFactor);
  return eMetaOpDone;
}

int InterpolateTransform(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
  auto* record = static_cast<InterpolateRecord*>(userData);
  if (!record || !record->mpTarget) return eMetaOpFailed;
  Transform& value = As<Transform>(object);
  const Transform& target = *static_cast<const Transform*>(record->mpTarget);
  // Each part gets its own record pointing at the matching target field, so the quaternion and
  // vector handlers run unchanged. The call answers with the translation step's result.
  InterpolateRecord rotation{record->mFactor, &target.mRot};
  InterpolateRecord translation{record->mFactor, &target.mTrans};
  InterpolateQuaternion(&value.mRot, nullptr, nullptr, &rotation);
  return InterpolateVector3(&value.mTrans, nullptr, nullptr, &translation);
}

template <class T>
int InterpolateTakeTarget(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
  auto* record = static_cast<InterpolateRecord*>(userData);
  if (!record || !record->mpTarget) return eMetaOpFailed;
  // Values that cannot be blended snap: below a factor of 0.5 the value stays, and from 0.5 on it
  // becomes the target.
  if (record->mFactor >= 0.5f) As<T>(object) = *static_cast<const T*>(record->mpTarget);
  return eMetaOpDone;
}

// --------------------------------------------------------------- Arithmetic

// Integers wrap at their width (computed unsigned, so nothing overflows).
template <class T>
int Arithmetic(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
  auto* info = static_cast<ArithmeticInfo*>(userData);
  // Only operation 0 (add) and operation 1 (subtract) are handled. Any other operation, or a
  // missing operand or result, answers done without writing anything.
  if (!info || !info->mpOperand || !info->mpResult || (info->mOperation != 0 && info->mOperation != 1))
    return eMetaOpDone;
  const T a = As<T>(object);
  const T b = *static_cast<const T*>(info->mpOperand);
  T r;
  if constexpr (std::is_floating_point_v<T>) {
    r = info->mOperation == 0 ? a + b : a - b;
  } else {
    using U = std::make_unsigned_t<T>;
    // For example, a signed char 100 + 100 is 200 in unsigned char, which converts back to -56.
    r = T(info->mOperation == 0 ? U(U(a) + U(b)) : U(U(a) - U(b)));
  }
  *static_cast<T*>(info->mpResult) = r;
  return eMetaOpDone;
}

// ------------------------------------------------------------- installation

template <class T>
void Install(MetaOperationDescription& node, int id, MetaOperation handler) {
  // The node is filled and then handed to T's description, which keeps its address, so every node
  // passed in lives in a static array.
  node.mId = id;
  node.mpHandler = handler;
  GetMetaClassDescription<T>()->InstallOperation(&node);
}

} // namespace

int SerializeBool(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
  return SerializeBoolImpl(object, *static_cast<MetaStream*>(userData));
}

int SerializeStringValue(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
  // The stream's own SerializeString does the work, and its false answer becomes failed.
  return static_cast<MetaStream*>(userData)->SerializeString(As<String>(object)) ? eMetaOpDone : eMetaOpFailed;
}

void RegisterIntrinsicSerialize() {
  // Each Register function sizes its array to its number of Install calls, so adding a type means
  // growing the array too.
  static constinit MetaOperationDescription n[13]{};
  constexpr int id = eMetaOperation_Serialize;
  Install<float>(n[0], id, IntrinsicSerialize<float>);
  Install<double>(n[1], id, IntrinsicSerialize<double>);
  Install<bool>(n[2], id, SerializeBool);
  Install<int>(n[3], id, IntrinsicSerialize<int>);
  Install<unsigned int>(n[4], id, IntrinsicSerialize<unsigned int>);
  Install<char>(n[5], id, IntrinsicSerialize<char>);
  Install<short>(n[6], id, IntrinsicSerialize<short>);
  Install<Long32>(n[7], id, IntrinsicSerialize<Long32>);
  Install<unsigned char>(n[8], id, IntrinsicSerialize<unsigned char>);
  Install<unsigned short>(n[9], id, IntrinsicSerialize<unsigned short>);
  Install<ULong32>(n[10], id, IntrinsicSerialize<ULong32>);
  Install<String>(n[11], id, SerializeStringValue);
  Install<uint64_t>(n[12], id, IntrinsicSerialize<uint64_t>);
}

void RegisterIntrinsicToString() {
  static constinit MetaOperationDescription n[11]{};
  constexpr int id = eMetaOperation_ToString;
  Install<String>(n[0], id, ToStringText);
  // DebugString shares the plain String handler.
  Install<DebugString>(n[1], id, ToStringText);
  Install<bool>(n[2], id, ToStringBool);
  // int and unsigned int share instantiation 0, and the two 32-bit longs share instantiation 1.
  Install<int>(n[3], id, ToStringWord<0>);
  Install<float>(n[4], id, ToStringFloat);
  Install<ULong32>(n[5], id, ToStringWord<1>);
  Install<unsigned int>(n[6], id, ToStringWord<0>);
  Install<Long32>(n[7], id, ToStringWord<1>);
  Install<unsigned char>(n[8], id, ToStringUnsignedNarrow<unsigned char>);
  Install<unsigned short>(n[9], id, ToStringUnsignedNarrow<unsigned short>);
  Install<uint64_t>(n[10], id, ToStringU64);
}

void RegisterIntrinsicFromString() {
  static constinit MetaOperationDescription n[8]{};
  constexpr int id = eMetaOperation_FromString;
  Install<String>(n[0], id, FromStringText);
  Install<DebugString>(n[1], id, FromStringText);
  Install<bool>(n[2], id, FromStringBool);
  Install<int>(n[3], id, FromStringWord);
  // unsigned int is parsed as signed, so "4294967295" is clamped to 2147483647.
  Install<unsigned int>(n[4], id, FromStringWord);
  Install<float>(n[5], id, FromStringFloat);
  Install<ULong32>(n[6], id, FromStringULong);
  Install<uint64_t>(n[7], id, AnswerDone); // the value is left as it was
}

void RegisterIntrinsicOperation14() {
  static constinit MetaOperationDescription n[3]{};
  // Operation 14 answers done for these three types without doing anything.
  Install<int>(n[0], 14, AnswerDone);
  Install<float>(n[1], 14, AnswerDone);
  Install<bool>(n[2], 14, AnswerDone);
}

void RegisterIntrinsicObjectState() {
  static constinit MetaOperationDescription n[12]{};
  constexpr int id = eMetaOperation_ObjectState;
  Install<bool>(n[0], id, ObjectStateBytes<1>);
  Install<char>(n[1], id, ObjectStateBytes<1>);
  Install<unsigned char>(n[2], id, ObjectStateBytes<1>);
  Install<short>(n[3], id, ObjectStateBytes<2>);
  Install<unsigned short>(n[4], id, ObjectStateBytes<2>);
  Install<int>(n[5], id, ObjectStateBytes<4>);
  Install<Long32>(n[6], id, ObjectStateBytes<4>);
  Install<ULong32>(n[7], id, ObjectStateBytes<4>);
  Install<uint64_t>(n[8], id, ObjectStateBytes<8>);
  Install<float>(n[9], id, ObjectStateBytes<4>);
  Install<double>(n[10], id, ObjectStateBytes<8>);
  // StringObjectState comes from StringMeta.h; every other entry here hashes raw bytes.
  Install<String>(n[11], id, StringObjectState);
}

void RegisterIntrinsicEquivalence() {
  static constinit MetaOperationDescription n[11]{};
  constexpr int id = eMetaOperation_Equivalence;
  Install<bool>(n[0], id, EquivalenceBytes<1>);
  Install<char>(n[1], id, EquivalenceBytes<1>);
  Install<unsigned char>(n[2], id, EquivalenceBytes<1>);
  Install<short>(n[3], id, EquivalenceBytes<2>);
  Install<unsigned short>(n[4], id, EquivalenceBytes<2>);
  Install<int>(n[5], id, EquivalenceBytes<4>);
  Install<Long32>(n[6], id, EquivalenceBytes<4>);
  Install<ULong32>(n[7], id, EquivalenceBytes<4>);
  Install<float>(n[8], id, EquivalenceBytes<4>);
  Install<double>(n[9], id, EquivalenceBytes<8>);
  // The only entry that does not compare raw bytes.
  Install<String>(n[10], id, EquivalenceText);
}

void RegisterIntrinsicConvertFrom() {
  static constinit MetaOperationDescription n[3]{};
  constexpr int id = eMetaOperation_ConvertFrom;
  Install<ULong32>(n[0], id, ConvertToULong);
  Install<int>(n[1], id, ConvertToInt);
  // Conversion into a String answers failed whatever the source type.
  Install<String>(n[2], id, IntrinsicAnswerFailed);
}

void RegisterIntrinsicComparison() {
  static constinit MetaOperationDescription n[9]{};
  constexpr int id = eMetaOperation_Comparison;
  // char is compared as signed char whatever the sign of the platform's char.
  Install<char>(n[0], id, CompareValues<signed char, int>);
  Install<unsigned char>(n[1], id, CompareValues<unsigned char, unsigned>);
  Install<short>(n[2], id, CompareValues<short, int>);
  Install<unsigned short>(n[3], id, CompareValues<unsigned short, unsigned>);
  Install<int>(n[4], id, CompareValues<int32_t, int32_t>);
  Install<Long32>(n[5], id, CompareValues<int32_t, int32_t>);
  Install<ULong32>(n[6], id, CompareValues<uint32_t, uint32_t>);
  Install<float>(n[7], id, CompareValues<float, float>);
  Install<double>(n[8], id, CompareValues<double, double>);
}

void RegisterIntrinsicInterpolate() {
  static constinit MetaOperationDescription n[8]{};
  constexpr int id = eMetaOperation_Interpolate;
  // String and bool cannot be blended, so they switch to the target at the halfway factor.
  Install<String>(n[0], id, InterpolateTakeTarget<String>);
  Install<bool>(n[1], id, InterpolateTakeTarget<bool>);
  Install<int>(n[2], id, InterpolateNumber<int32_t>);
  Install<float>(n[3], id, InterpolateNumber<float>);
  // ULong32 uses the integer path, with the range check made against uint32 limits.
  Install<ULong32>(n[4], id, InterpolateNumber<uint32_t>);
  Install<Vector3>(n[5], id, InterpolateVector3);
  Install<Quaternion>(n[6], id, InterpolateQuaternion);
  Install<Transform>(n[7], id, InterpolateTransform);
}

void RegisterIntrinsicArithmetic() {
  static constinit MetaOperationDescription n[9]{};
  constexpr int id = eMetaOperation_Arithmetic;
  // char arithmetic treats the value as signed char, like its comparison does.
  Install<char>(n[0], id, Arithmetic<signed char>);
  Install<unsigned char>(n[1], id, Arithmetic<unsigned char>);
  Install<short>(n[2], id, Arithmetic<short>);
  Install<unsigned short>(n[3], id, Arithmetic<unsigned short>);
  Install<int>(n[4], id, Arithmetic<int32_t>);
  Install<Long32>(n[5], id, Arithmetic<int32_t>);
  Install<ULong32>(n[6], id, Arithmetic<uint32_t>);
  Install<float>(n[7], id, Arithmetic<float>);
  Install<double>(n[8], id, Arithmetic<double>);
}

void RegisterIntrinsicMetaOperations() {
  // Each call installs a different operation id onto the types' descriptions.
  RegisterIntrinsicSerialize();
  RegisterIntrinsicToString();
  RegisterIntrinsicFromString();
  RegisterIntrinsicOperation14();
  RegisterIntrinsicObjectState();
  RegisterIntrinsicEquivalence();
  RegisterIntrinsicConvertFrom();
  RegisterIntrinsicComparison();
}

#pragma once
#include "core/Long32.h"
#include "meta/MetaClassDescription.h"
#include "meta/MetaOperation.h"
#include "meta/MetaStream.h"

#include <cstdint>
#include <type_traits>

// The meta operations of the intrinsic types (the scalars, bool, String and
// DebugString): how a leaf value looks in a stream, as text, in a checksum,
// and how leaves compare and convert. Engine start-up installs them through
// the sub-registrations below, in this order, before anything serialises:
// a member-wise serialise plan keeps the handler it found when it was made.

void RegisterIntrinsicSerialize();   // 20
void RegisterIntrinsicToString();    // 23
void RegisterIntrinsicFromString();  // 10
void RegisterIntrinsicOperation14(); // 14
void RegisterIntrinsicObjectState(); // 15
void RegisterIntrinsicEquivalence(); // 9
void RegisterIntrinsicConvertFrom(); // 6
void RegisterIntrinsicComparison();  // 41
void RegisterIntrinsicInterpolate(); // 12
void RegisterIntrinsicArithmetic();  // 42

// Interpolate's (12) record: the object moves toward the target by the
// factor; bool and String take the target when the factor is at least 0.5.
struct InterpolateRecord {
  float mFactor = 0.0f;
  const void* mpTarget = nullptr;
};

// Arithmetic's (42) record: mOperation 0 writes object + operand to
// mpResult, 1 writes object - operand, anything else writes nothing.
struct ArithmeticInfo {
  int32_t mOperation = 0;
  const void* mpOperand = nullptr;
  void* mpResult = nullptr;
};

// Tests and tools: the eight above in the engine's order.
void RegisterIntrinsicMetaOperations();

// The scalar types whose stream form is their bytes, little-endian.
template <class T>
inline constexpr bool kIsRawScalar =
    std::is_same_v<T, char> || std::is_same_v<T, unsigned char> || std::is_same_v<T, short> ||
    std::is_same_v<T, unsigned short> || std::is_same_v<T, int> || std::is_same_v<T, unsigned int> ||
    std::is_same_v<T, Long32> || std::is_same_v<T, ULong32> || std::is_same_v<T, float> || std::is_same_v<T, double> ||
    std::is_same_v<T, uint64_t>;

// Serialize (20) of a raw scalar: its bytes, read in place. Arrays of such
// elements recognise this handler and move all their elements at once.
template <class T>
int IntrinsicSerialize(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
  static_assert(kIsRawScalar<T>);
  auto* stream = static_cast<MetaStream*>(userData);
  if (stream->IsWriting()) stream->WriteBytes(object, sizeof(T));
  else stream->ReadBytes(object, sizeof(T));
  return eMetaOpDone;
}

// Serialize of bool ('1' / '0', or the older 4-byte form when reading) and
// of String (a 32-bit length and the characters).
int SerializeBool(void* object, MetaClassDescription* type, MetaMemberDescription* member, void* userData);
int SerializeStringValue(void* object, MetaClassDescription* type, MetaMemberDescription* member, void* userData);

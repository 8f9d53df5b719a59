#pragma once
#include "core/Long32.h"
#include "core/MetaTypeAccess.h"
#include "core/Ptr.h"
#include "core/String.h"
#include "core/Symbol.h"
#include "core/TypeName.h"
#include "meta/MetaClassDescription.h"
#include "meta/MetaFunctionTable.h"

#include <cstdint>

// The description getter of every reflected type.
//
// GetMetaClassDescription<T>() returns T's one static description, filling
// it on first use (and again after MetaClassDescription::ShutdownAll):
//  1. mFlags = kMetaPresetFlags<T> when T has preset flags;
//  2. Initialize with T's raw name (core/TypeName.h), which links it into
//     the registry;
//  3. mInstanceSize = sizeof(T), mpFunctions = T's family
//     (meta/MetaFunctionTable.h);
//  4. the builder: T::InitMetaClassDescription(MetaClassDescription&) when
//     T declares one, or a MetaClassBuilder<T> specialisation (templates).
//     It may add flags, set the extension and the function table, link
//     member records and install operation nodes.
// Descriptions and the records builders fill are zero-initialised statics,
// so a getter works before main whatever the order of static
// initialisation. Specialisations of kMetaPresetFlags and MetaClassBuilder
// must be visible wherever the getter is used: put them beside the type.

template <class T>
inline constexpr uint32_t kMetaPresetFlags = 0;

template <class T>
struct MetaClassBuilder {
  static void Build(MetaClassDescription& description) {
    if constexpr (requires { T::InitMetaClassDescription(description); }) T::InitMetaClassDescription(description);
  }
};

template <class T>
struct MetaDescriptionOf {
  static inline constinit MetaClassDescription sDescription{};

  static MetaClassDescription* Get() {
    if (!(sDescription.mFlags & MetaFlag_Initialized)) [[unlikely]]
      Fill();
    return &sDescription;
  }

  static void Fill() {
    MetaClassDescription& d = sDescription;
    if constexpr (kMetaPresetFlags<T> != 0) d.mFlags = kMetaPresetFlags<T>;
    d.Initialize(MetaTypeName<T>::value.c_str());
    d.mInstanceSize = sizeof(T);
    d.mpFunctions = DefaultMetaFunctionTable<T>();
    MetaClassBuilder<T>::Build(d);
  }
};

template <class T>
MetaClassDescription* GetMetaClassDescription() {
  return MetaDescriptionOf<T>::Get();
}

// Symbol's builder (meta/StringMeta.cpp): its flags, its one member and its
// five operations.
template <>
struct MetaClassBuilder<Symbol> {
  static void Build(MetaClassDescription& description);
};

// Preset flags: the scalar types are intrinsic and never wrapped in blocks;
// String is intrinsic; smart pointers are never serialised.
inline constexpr uint32_t kMetaScalarFlags = MetaFlag_Intrinsic | MetaFlag_NoBlock;
template <>
inline constexpr uint32_t kMetaPresetFlags<bool> = kMetaScalarFlags;
template <>
inline constexpr uint32_t kMetaPresetFlags<char> = kMetaScalarFlags;
template <>
inline constexpr uint32_t kMetaPresetFlags<unsigned char> = kMetaScalarFlags;
template <>
inline constexpr uint32_t kMetaPresetFlags<short> = kMetaScalarFlags;
template <>
inline constexpr uint32_t kMetaPresetFlags<unsigned short> = kMetaScalarFlags;
template <>
inline constexpr uint32_t kMetaPresetFlags<int> = kMetaScalarFlags;
template <>
inline constexpr uint32_t kMetaPresetFlags<unsigned int> = kMetaScalarFlags;
template <>
inline constexpr uint32_t kMetaPresetFlags<Long32> = kMetaScalarFlags;
template <>
inline constexpr uint32_t kMetaPresetFlags<ULong32> = kMetaScalarFlags;
template <>
inline constexpr uint32_t kMetaPresetFlags<float> = kMetaScalarFlags;
template <>
inline constexpr uint32_t kMetaPresetFlags<double> = kMetaScalarFlags;
template <>
inline constexpr uint32_t kMetaPresetFlags<uint64_t> = kMetaScalarFlags;
template <>
inline constexpr uint32_t kMetaPresetFlags<String> = MetaFlag_Intrinsic;
template <>
inline constexpr uint32_t kMetaPresetFlags<Ptr<PtrBase>> = MetaFlag_NotSerialized;

// The container builders, which every getter of a container type must see.
#include "meta/ContainerMeta.h"

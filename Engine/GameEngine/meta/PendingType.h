#pragma once
#include "meta/MetaClassDescription.h"
// Declares a class whose owning work has not built it yet: its registered
// name and the pending marker (meta/MetaTypes.h), so registration can
// ensure its description in its place. The owning work replaces the
// declaration with the class and its builder.
#define ENGINE_PENDING_META_TYPE(RawName)          \
  static constexpr char kMetaTypeName[] = RawName; \
  static constexpr bool kMetaDescriptionPending = true

// The same for a pending resource type: its description also carries the
// resource files' extension, so names typed by their extension
// (MetaClassDescription::FindByExtension) find it.
#define ENGINE_PENDING_RESOURCE_TYPE(RawName, Extension)                                           \
  ENGINE_PENDING_META_TYPE(RawName);                                                               \
  static void InitMetaClassDescription(MetaClassDescription& d) { d.mpFileExtension = Extension; } \
  static_assert(true)

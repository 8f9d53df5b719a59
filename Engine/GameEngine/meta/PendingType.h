#pragma once
// Declares a class whose owning work has not built it yet: its registered
// name and the pending marker (meta/MetaTypes.h), so registration can
// ensure its description in its place. The owning work replaces the
// declaration with the class and its builder.
#define ENGINE_PENDING_META_TYPE(RawName)          \
  static constexpr char kMetaTypeName[] = RawName; \
  static constexpr bool kMetaDescriptionPending = true

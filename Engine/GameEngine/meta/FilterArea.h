#pragma once
#include "core/String.h"
#include "meta/MetaBuilder.h"

// A named area of a filter: its text, stored as its one member.
struct FilterArea {
  static constexpr char kMetaTypeName[] = "class FilterArea";
  static void InitMetaClassDescription(MetaClassDescription& d) {
    static constinit MetaMemberDescription sMembers[1]{};
    SetMetaMembers(d, sMembers, {META_MEMBER(FilterArea, mText)});
  }

  String mText;
};

/*
 * Gives the text alignment wrapper its meta description. It has one integer member and two
 * operations that only answer done. A from-string operation maps display names to alignment values
 * through a fixed table and prints a console message for names not in it.
 */
#include "render/objects/TextAlignmentType.h"

#include "core/ConsoleHook.h"
#include "core/String.h"
#include "meta/MetaBuilder.h"
#include "meta/MetaOperation.h"

namespace {

struct AlignmentName {
  const char* mpName;
  int32_t mValue;
};

// Searched in order; the text must equal one of these names as String compares them.
constexpr AlignmentName kAlignmentNames[] = {
    {"Centered", 2}, {"Left Justified", 1}, {"Right Justified", 4}, {"Top", 8}, {"Middle", 16},
    {"Bottom", 32},  {"None", 0},
};

// Answers done whatever the text.
int AlignmentFromString(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
  // A missing object or text leaves the value unchanged and still answers done.
  if (!object || !userData) return eMetaOpDone;
  const String& text = *static_cast<const String*>(userData);
  for (const AlignmentName& n : kAlignmentNames)
    if (text == n.mpName) {
      static_cast<TextAlignmentType*>(object)->mAlignmentType = n.mValue;
      return eMetaOpDone;
    }
  // An unknown name keeps the previous alignment value.
  ConsoleHookPrint(0, nullptr, ("Attempt to set unknown text alignment type \"" + text + "\"\n").c_str());
  return eMetaOpDone;
}

} // namespace

void TextAlignmentType::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[1]{};
  static constinit MetaOperationDescription sOps[3]{};
  SetMetaMembers(d, sMembers, {META_MEMBER(TextAlignmentType, mAlignmentType)});
  InstallMetaOperations(d, sOps,
                        {{kMetaOperation4, MetaOperation_AnswerDone},
                         {kMetaOperation34, MetaOperation_AnswerDone},
                         {eMetaOperation_FromString, AlignmentFromString}});
}

#pragma once
#include "core/String.h"
#include "core/Symbol.h"
#include "meta/MetaTypes.h"

// The second reflected string type: the text after every Symbol in a
// stream. Whatever it holds, it is written empty, and reading never changes
// it, so names never reach a file.
class DebugString : public String {
public:
  static constexpr char kMetaTypeName[] = "class DebugString";

  DebugString() = default;
  DebugString(const String& text) : String(text) {}
  DebugString(const char* text) : String(text) {}

  // Serialize (20), ConvertFrom (6) and ObjectState (15); its text
  // operations are the intrinsic ones.
  static void InitMetaClassDescription(MetaClassDescription& description);
};

template <>
inline constexpr uint32_t kMetaPresetFlags<DebugString> = MetaFlag_Intrinsic;

// The text of a Symbol through its ToString operation: always empty, since
// a Symbol keeps only its hash. False when the type has no ToString.
bool SymbolToString(const Symbol& symbol, String& out);

// The stream forms: a Symbol's 8 hash bytes followed by a DebugString; a
// DebugString written as the empty String, read and thrown away when the
// stream carries debug strings.
int SerializeSymbol(void* object, MetaClassDescription* type, MetaMemberDescription* member, void* userData);
int SerializeDebugString(void* object, MetaClassDescription* type, MetaMemberDescription* member, void* userData);
// ObjectState of String and DebugString: the CRC continued over the text.
int StringObjectState(void* object, MetaClassDescription* type, MetaMemberDescription* member, void* userData);

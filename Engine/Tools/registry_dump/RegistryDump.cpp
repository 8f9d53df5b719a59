/*
 * Turns the global chain of type descriptions into text that tests and the tool can compare. Both
 * dumps first resolve every member type, because resolving can put new descriptions at the chain's
 * front and those must be listed too. The version dump writes one line per description and sorts
 * the lines. The shape dump walks the chain in its own order and lists members, enum values,
 * operation handlers and function-table slots. Format and Slot are the shared text helpers.
 */
#include "RegistryDump.h"

#include "meta/MetaClassDescription.h"
#include "meta/SerializedVersionInfo.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <vector>

namespace {

// Writes into a fixed 512-byte buffer, and snprintf truncates anything longer, so a result never
// exceeds 511 characters.
std::string Format(const char* format, auto... args) {
  char buffer[512];
  std::snprintf(buffer, sizeof buffer, format, args...);
  return buffer;
}

// A null pointer prints as "-" so an empty slot reads differently from any address.
std::string Slot(const void* p) { return p ? Format("%p", p) : std::string("-"); }

} // namespace

void ResolveAllMemberTypes() {
  // Member types are built on first use and join at the registry's front:
  // walk again until a walk adds nothing.
  for (MetaClassDescription* first = nullptr; first != MetaClassDescription::GetFirstDescription();) {
    first = MetaClassDescription::GetFirstDescription();
    for (MetaClassDescription* d = first; d; d = d->mpNextDescription)
      for (MetaMemberDescription* m = d->mpMembers; m; m = m->mpNext) m->GetMemberType();
  }
}

std::string DumpRegistryVersions() {
  ResolveAllMemberTypes();
  std::vector<std::string> lines;
  for (MetaClassDescription* d = MetaClassDescription::GetFirstDescription(); d; d = d->mpNextDescription) {
    SerializedVersionInfo* info = d->GetSerializedVersionInfo();
    // A description without version info prints CRC 0; padding keeps the columns fixed, e.g. hash
    // 0x1F prints as 000000000000001f.
    lines.push_back(Format("%s %016" PRIx64 " %08" PRIx32 "\n", d->GetTypeName().c_str(), d->mTypeHash,
                           info ? info->mVersionCrc : 0u));
  }
  // Each line starts with the type name, so sorting whole lines orders them by name.
  std::sort(lines.begin(), lines.end());
  std::string out;
  for (const std::string& line : lines) out += line;
  return out;
}

std::string DumpRegistryShape() {
  ResolveAllMemberTypes();
  std::string out;
  for (MetaClassDescription* d = MetaClassDescription::GetFirstDescription(); d; d = d->mpNextDescription) {
    out += Format("%s %016" PRIx64 " flags=%08" PRIx32 " size=%" PRIu32 " ext=%s\n", d->mpRawTypeName, d->mTypeHash,
                  d->mFlags, d->mInstanceSize, d->mpFileExtension ? d->mpFileExtension : "-");
    for (MetaMemberDescription* m = d->mpMembers; m; m = m->mpNext) {
      MetaClassDescription* type = m->GetMemberType();
      // The resolved flag is masked out so the printed flags do not depend on whether a member's
      // type has been built.
      out += Format("  member %s @%d flags=%08" PRIx32 " type=%s owner=%s\n", m->mpName, m->mOffset,
                    m->mFlags & ~MetaFlag_TypeResolved, type ? type->mpRawTypeName : "-",
                    m->mpOwnerType ? m->mpOwnerType->mpRawTypeName : "-");
      for (MetaEnumDescription* e = m->mpEnumValues; e; e = e->mpNext)
        out += Format("    value %s %d\n", e->mpName ? e->mpName : "", e->mValue);
    }
    out += "  ops";
    // An empty operation list leaves just "  ops" on its line.
    for (MetaOperationDescription* o = d->mpOperations; o; o = o->mpNext)
      out += Format(" %d:%s", o->mId, Slot(reinterpret_cast<const void*>(o->mpHandler)).c_str());
    out += "\n";
    if (const MetaClassFunctionTable* f = d->mpFunctions)
      out += "  functions " + Slot(reinterpret_cast<const void*>(f->New)) + " " +
             Slot(reinterpret_cast<const void*>(f->Delete)) + " " + Slot(reinterpret_cast<const void*>(f->Construct)) +
             " " + Slot(reinterpret_cast<const void*>(f->CopyConstruct)) + " " +
             Slot(reinterpret_cast<const void*>(f->Destroy)) + " " +
             Slot(reinterpret_cast<const void*>(f->CastToConcrete)) + "\n";
    else out += "  functions none\n";
  }
  return out;
}

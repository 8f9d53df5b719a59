#include "language/LanguageDB.h"

String LanguageDB::MakeLocalizedName(const String& baseName, const String& language) {
  String name = baseName;
  const size_t dot = name.rfind('.');
  if (dot != String::npos) name = name.substr(0, dot);
  name += "_";
  name += language;
  name += ".landb";
  name.ToLower();
  return name;
}

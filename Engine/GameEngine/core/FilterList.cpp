/*
 * Walks the items left to right. An inclusion match is only remembered, so a later exclusion can
 * still overturn it.
 */
#include "core/FilterList.h"

#include "core/String.h"

bool MatchesFilterList(const String& name, const String& list) {
  if (list.empty()) return true;
  bool result = false;
  size_t pos = 0;
  while (pos <= list.size()) {
    size_t end = list.find(';', pos);
    if (end == String::npos) end = list.size();
    // This is also reached after a trailing ';', as in "a;". Because end differs from pos past
    // this point, item[0] below always exists.
    if (end == pos) break;
    String item = list.substr(pos, end - pos);
    bool exclude = item[0] == '-';
    if (exclude) item.erase(0, 1);
    String pattern = "*" + item + "*";
    if (pattern.WildcardMatches(name)) {
      if (exclude) return false;
      result = true;
    }
    pos = end + 1;
  }
  return result;
}

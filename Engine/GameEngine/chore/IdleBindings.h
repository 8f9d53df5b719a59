#pragma once
// The idle binding area: scripts read the idle slot defaults of the
// preferences by key and change them in place.
#include "core/Symbol.h"
#include "resource/Handle.h"

class PropertySet;
struct IdleSlotDefaults;
struct MetaClassDescription;

// What IdleGetSlotDefaults hands to scripts: the set that holds the key
// (locked) and the key. The value is looked up at each use, so a key
// replaced or a set reloaded later never leaves a script pointing into
// freed storage. Scripts see the value itself (a script-object stand-in
// for IdleSlotDefaults, ScriptObject::RegisterStandIn). Its script object
// is collected with the script's last reference, which deletes the
// reference too.
class IdleSlotDefaultsRef {
public:
  static constexpr char kMetaTypeName[] = "class IdleSlotDefaultsRef";
  static void InitMetaClassDescription(MetaClassDescription& description);

  // The value now under the key in the set; null once it is gone.
  IdleSlotDefaults* Resolve() const;

  HandleLock<PropertySet> mhSet;
  Symbol mKey;
  bool mbSearchParents = false;
};

void RegisterIdleScriptFunctions();

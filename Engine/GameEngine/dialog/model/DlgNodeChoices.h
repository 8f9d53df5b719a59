#pragma once
#include "dialog/model/DlgNode.h"
#include "dialog/model/DlgTypes.h"
#include "meta/PendingType.h"

#include <cstdint>

// The choices node, its three child kinds and the folder child, as far as
// the registries need them: numbers, names, flags, labels, records,
// factories and prototypes. Their members, child sets and stored forms are
// still to come, so their descriptions stay pending.

class DlgNodeChoices : public DlgNodeKind<DlgNodeChoices> {
public:
  ENGINE_PENDING_META_TYPE("class DlgNodeChoices");
  // The bases\' builders are not this class\'s.
  static void InitMetaClassDescription(MetaClassDescription&) {}
  static constexpr char kRegisteredName[] = "Choices";
  static constexpr int32_t kType = 1;
  static constexpr int32_t kTypeFlags = 0x61;
};

// A choice: its conditions first, then its child part.
class DlgChoice : public DlgConditionSet, public DlgChildKind<DlgChoice> {
public:
  ENGINE_PENDING_META_TYPE("class DlgChoice");
  // The bases\' builders are not this class\'s.
  static void InitMetaClassDescription(MetaClassDescription&) {}
  static constexpr char kRegisteredName[] = "Choice";
  static constexpr char kLabel[] = "Choice:";
  static constexpr int32_t kType = 100;
  static constexpr int32_t kOwnerType = 1;

  MetaClassDescription* GetConcreteMetaClassDescription() const override {
    return GetMetaClassDescription<DlgChoice>();
  }
};

class DlgChoicesChildPre : public DlgChildKind<DlgChoicesChildPre> {
public:
  ENGINE_PENDING_META_TYPE("class DlgChoicesChildPre");
  // The bases\' builders are not this class\'s.
  static void InitMetaClassDescription(MetaClassDescription&) {}
  static constexpr char kRegisteredName[] = "Pre-Choice";
  static constexpr char kLabel[] = "Pre Choice:";
  static constexpr int32_t kType = 101;
  static constexpr int32_t kOwnerType = 1;
};

class DlgChoicesChildPost : public DlgChildKind<DlgChoicesChildPost> {
public:
  ENGINE_PENDING_META_TYPE("class DlgChoicesChildPost");
  // The bases\' builders are not this class\'s.
  static void InitMetaClassDescription(MetaClassDescription&) {}
  static constexpr char kRegisteredName[] = "Post-Choice";
  static constexpr char kLabel[] = "Post Choice:";
  static constexpr int32_t kType = 102;
  static constexpr int32_t kOwnerType = 1;
};

// The head of a folder's chain. Owner 19 names no node kind (folders are
// not nodes); the start-up registration leaves this kind out.
class DlgFolderChild : public DlgChildKind<DlgFolderChild> {
public:
  ENGINE_PENDING_META_TYPE("class DlgFolderChild");
  // The bases\' builders are not this class\'s.
  static void InitMetaClassDescription(MetaClassDescription&) {}
  static constexpr char kRegisteredName[] = "Folder Child";
  static constexpr char kLabel[] = "Chain:";
  static constexpr int32_t kType = 105;
  static constexpr int32_t kOwnerType = 19;
};

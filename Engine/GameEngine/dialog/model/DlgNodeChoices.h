#pragma once
#include "dialog/model/DlgNode.h"
#include "dialog/model/DlgTypes.h"
#include "meta/propertyset/PropertySet.h"
#include "resource/Handle.h"

#include <cstdint>

// The choices node offers the player its choices; its pre- and post-choice
// children frame the offer. Each of the three sets is embedded in the node
// and named in its child-set map; a copy owns copies of the children and
// names its own sets.

// A choice: its conditions first, then its child part; stored the other
// way round (the child part, then the conditions).
class DlgChoice : public DlgConditionSet, public DlgChildKind<DlgChoice> {
public:
  static constexpr char kMetaTypeName[] = "class DlgChoice";
  static void InitMetaClassDescription(MetaClassDescription& description);
  static constexpr char kRegisteredName[] = "Choice";
  static constexpr char kLabel[] = "Choice:";
  static constexpr int32_t kType = 100;
  static constexpr int32_t kOwnerType = 1;

  DlgChoice() = default;
  DlgChoice(const DlgChoice&) = default;
  // Both bases answer the choice's description and the whole choice.
  MetaClassDescription* GetConcreteMetaClassDescription() const override {
    return GetMetaClassDescription<DlgChoice>();
  }
};

class DlgChoicesChildPre : public DlgChildKind<DlgChoicesChildPre> {
public:
  static constexpr char kMetaTypeName[] = "class DlgChoicesChildPre";
  static void InitMetaClassDescription(MetaClassDescription& description);
  static constexpr char kRegisteredName[] = "Pre-Choice";
  static constexpr char kLabel[] = "Pre Choice:";
  static constexpr int32_t kType = 101;
  static constexpr int32_t kOwnerType = 1;
};

class DlgChoicesChildPost : public DlgChildKind<DlgChoicesChildPost> {
public:
  static constexpr char kMetaTypeName[] = "class DlgChoicesChildPost";
  static void InitMetaClassDescription(MetaClassDescription& description);
  static constexpr char kRegisteredName[] = "Post-Choice";
  static constexpr char kLabel[] = "Post Choice:";
  static constexpr int32_t kType = 102;
  static constexpr int32_t kOwnerType = 1;
};

class DlgChildSetChoice : public DlgChildSetOf<DlgChildSetChoice, DlgChoice> {
public:
  static constexpr char kMetaTypeName[] = "class DlgChildSetChoice";
};

class DlgChildSetChoicesChildPre : public DlgChildSetOf<DlgChildSetChoicesChildPre, DlgChoicesChildPre> {
public:
  static constexpr char kMetaTypeName[] = "class DlgChildSetChoicesChildPre";
};

class DlgChildSetChoicesChildPost : public DlgChildSetOf<DlgChildSetChoicesChildPost, DlgChoicesChildPost> {
public:
  static constexpr char kMetaTypeName[] = "class DlgChildSetChoicesChildPost";
};

class DlgNodeChoices : public DlgNodeKind<DlgNodeChoices> {
public:
  static constexpr char kMetaTypeName[] = "class DlgNodeChoices";
  static void InitMetaClassDescription(MetaClassDescription& description);
  static constexpr char kRegisteredName[] = "Choices";
  static constexpr int32_t kType = 1;
  static constexpr int32_t kTypeFlags = 0x61;

  DlgNodeChoices() { RegisterSets(); }
  DlgNodeChoices(const DlgNodeChoices& other)
      : DlgNodeKind(other), mChoices(other.mChoices), mPreChoice(other.mPreChoice), mPostChoice(other.mPostChoice) {
    RegisterSets();
  }
  // The map stops naming the sets before they go.
  ~DlgNodeChoices() override { mChildSets.clear(); }

  // Pre-choices, then choices, then post-choices; the array's new size.
  int CollectChildSets(DCArray<Ptr<DlgChildSet>>& out) override;
  Ptr<DlgChildSet> GetChildSet() override { return &mChoices; }
  // The first pre- or post-choice child; null when the set is empty.
  Ptr<DlgChoicesChildPre> GetPreChoice() const;
  Ptr<DlgChoicesChildPost> GetPostChoice() const;

  // The property set "module_dlg_choice_presentation.prop", which governs
  // how choices are shown.
  static Handle<PropertySet> GetChoicePresentationProps();
  // The preference "Choice Presentation Properties" changed: a set it names
  // that can be loaded becomes the presentation set's only parent;
  // otherwise nothing changes.
  static void OnChoicePresentationPropsChanged();

  DlgChildSetChoice mChoices;
  DlgChildSetChoicesChildPre mPreChoice;
  DlgChildSetChoicesChildPost mPostChoice;

private:
  void RegisterSets() {
    AddChildSet(MakeSymbol("choices"), &mChoices);
    AddChildSet(MakeSymbol("pre-choices"), &mPreChoice);
    AddChildSet(MakeSymbol("post-choices"), &mPostChoice);
  }
};

// The head of a folder's chain. Owner 19 names no node kind (folders are
// not nodes); the start-up registration leaves this kind out. It has no
// runtime instance: no creator is ever registered for it.
class DlgFolderChild : public DlgChildKind<DlgFolderChild> {
public:
  static constexpr char kMetaTypeName[] = "class DlgFolderChild";
  static void InitMetaClassDescription(MetaClassDescription& description);
  static constexpr char kRegisteredName[] = "Folder Child";
  static constexpr char kLabel[] = "Chain:";
  static constexpr int32_t kType = 105;
  static constexpr int32_t kOwnerType = 19;

  // The kind is never registered, yet its record names it.
  Ptr<DlgChildClassInfo> GetClassInfo() const override {
    static const bool sFilled = (FillInfo(), true);
    (void)sFilled;
    return &Info();
  }
};

#pragma once
#include "dialog/model/DlgTypes.h"
#include "meta/MetaBuilder.h"

#include <cstdint>

// The per-element records of running sequence and parallel nodes. Only
// their reflected part is here; the dialog runtime adds the node
// instances that hold them.
class DlgNodeInstanceSequence {
public:
  struct ElemInstanceData {
    static constexpr char kMetaTypeName[] = "class DlgNodeInstanceSequence::ElemInstanceData";
    static void InitMetaClassDescription(MetaClassDescription& d) {
      static constinit MetaMemberDescription sMembers[2]{};
      SetMetaMembers(d, sMembers,
                     {META_MEMBER(ElemInstanceData, mElemID), META_MEMBER(ElemInstanceData, miCurNumUsesRemaining)});
    }

    DlgObjID mElemID;
    int32_t miCurNumUsesRemaining = 0;
  };
};

class DlgNodeInstanceParallel {
public:
  struct ElemInstanceData {
    static constexpr char kMetaTypeName[] = "class DlgNodeInstanceParallel::ElemInstanceData";
    static void InitMetaClassDescription(MetaClassDescription& d) {
      static constinit MetaMemberDescription sMembers[1]{};
      SetMetaMembers(d, sMembers, {META_MEMBER(ElemInstanceData, mElemID)});
    }

    DlgObjID mElemID;
  };
};

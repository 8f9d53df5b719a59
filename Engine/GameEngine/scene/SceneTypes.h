#pragma once
#include "core/Range.h"
#include "core/TypeName.h"
#include "meta/EnumWrapper.h"
#include "meta/PendingType.h"
#include "scene/Rules.h"
#include "scene/Scene.h"

#include <cstdint>

// The navigation camera's mode, and the per-frame step of every navigation
// camera (a stand-in so far: NavCamStandIn.cpp).
class NavCam {
public:
  static void PeriodicCall();
  struct EnumMode : EnumBase {
    static constexpr char kMetaTypeName[] = "class NavCam::EnumMode";
    static constexpr char kEnumShortName[] = "EnumMode";
    static constexpr MetaEnumRow kEnumValues[] = {{"eNone", 1},           {"eLookAt", 2},
                                                  {"eOrbit", 3},          {"eAnimation_Track", 4},
                                                  {"eAnimation_Time", 5}, {"eAnimation_Pos_ProceduralLookAt", 6},
                                                  {"eScenePosition", 7},  {"eDynamicConversationCamera", 8}};
    static void InitMetaClassDescription(MetaClassDescription& d) { BuildEnumWrapper<EnumMode>(d); }
    int32_t mVal;
  };
};

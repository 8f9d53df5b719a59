#pragma once
// The table that turns device button codes (platform codes, a block of 256
// per device family) into input codes: one button may raise several.
#include "core/DArray.h"
#include "core/DCArray.h"
#include "core/Ptr.h"
#include "core/String.h"

#include <cstdint>

class Agent;
class InputMapper;
struct MetaClassDescription;

class PlatformInputMapper {
public:
  struct EventMapping {
    static constexpr char kMetaTypeName[] = "struct PlatformInputMapper::EventMapping";
    static void InitMetaClassDescription(MetaClassDescription& description);

    int32_t mPlatformInputCode = 0;
    int32_t mInputCode = 0;
  };

  int32_t mRefCount = 0;
  String mName;
  DCArray<EventMapping> mMappings;

  // Builds the default table (50 records) as the global instance.
  static void CreateDefault();
  // The global instance; null before CreateDefault and after Release.
  static PlatformInputMapper* Get();
  static void ReleaseGlobal();

  void AddMapping(int platformCode, int inputCode);
  // Every platform code mapped to the input code, in table order.
  void FindPlatformCodes(int inputCode, DArray<int>& out) const;
  // One raw event per record of that platform code, in table order.
  void QueueEvent(int platformCode, int event, float x, float y, Agent* agent, int controller,
                  InputMapper* filterMapper) const;
  // QueueEvent on the global instance; nothing without one.
  static void QueuePlatformEvent(int platformCode, int event, float x, float y, Agent* agent, int controller,
                                 InputMapper* filterMapper = nullptr);
  static const char* GetPlatformCodeName(int platformCode);
};

/*
 * Holds one global table that turns device button codes into input codes and fans each device
 * press out into raw mapper events. CreateDefault fills a fresh table from the 50 default rows and
 * then installs it, destroying any earlier table; Get and QueuePlatformEvent use it until
 * ReleaseGlobal. Lookups scan rows in insertion order without stopping at the first hit, so one
 * platform code can raise several input codes, queued in table order. Code names come from a
 * separate fixed list used for display.
 */
#include "app/input/PlatformInputMapper.h"

#include "app/input/CodeNames.h"
#include "app/input/InputMapper.h"
#include "meta/ContainerMeta.h"
#include "meta/MetaBuilder.h"

#include <memory>

namespace {

// A function-local static creates the owner on first use; the unique_ptr destroys the table on
// reset or reassignment.
std::unique_ptr<PlatformInputMapper>& Global() {
  static std::unique_ptr<PlatformInputMapper> instance;
  return instance;
}

// Each device family has its own block of 256 codes starting at 0x1100, 0x1200, 0x1300 and 0x1400;
// lookup goes through FindCodeName.
constexpr CodeName kPlatformCodeNames[] = {
    {0x1100, "Xbox A"},
    {0x1101, "Xbox B"},
    {0x1102, "Xbox X"},
    {0x1103, "Xbox Y"},
    {0x1104, "Xbox L"},
    {0x1105, "Xbox R"},
    {0x1106, "Xbox Left Trigger"},
    {0x1107, "Xbox Right Trigger"},
    {0x1108, "Xbox Start"},
    {0x1109, "Xbox Back"},
    {0x110A, "Xbox Left Stick"},
    {0x110B, "Xbox Right Stick"},
    {0x110C, "Xbox Left"},
    {0x110D, "Xbox Right"},
    {0x110E, "Xbox Up"},
    {0x110F, "Xbox Down"},
    {0x1200, "Wii A"},
    {0x1201, "Wii B"},
    {0x1202, "Wii 1"},
    {0x1203, "Wii 2"},
    {0x1204, "Wii +"},
    {0x1205, "Wii -"},
    {0x1206, "Wii Home"},
    {0x1207, "Wii Left"},
    {0x1208, "Wii Right"},
    {0x1209, "Wii Up"},
    {0x120A, "Wii Down"},
    {0x120B, "Wii C"},
    {0x120C, "Wii Z"},
    {0x1300, "PS3 Square"},
    {0x1301, "PS3 Triangle"},
    {0x1302, "PS3 Circle"},
    {0x1303, "PS3 Cross"},
    {0x1304, "PS3 L1"},
    {0x1305, "PS3 L2"},
    {0x1306, "PS3 L3"},
    {0x1307, "PS3 R1"},
    {0x1308, "PS3 R2"},
    {0x1309, "PS3 R3"},
    {0x130A, "PS3 Start"},
    {0x130B, "PS3 Select"},
    {0x130C, "PS3 Left"},
    {0x130D, "PS3 Right"},
    {0x130E, "PS3 Up"},
    {0x130F, "PS3 Down"},
    {0x1400, "IPhone Double Tap"},
};

// The default table, platform code then input code, in table order.
constexpr int32_t kDefaultMappings[][2] = {
    {0x1100, 512}, {0x1100, 768}, {0x1101, 513}, {0x1101, 769}, {0x1102, 514}, {0x1103, 515}, {0x1104, 516},
    {0x1105, 517}, {0x1109, 518}, {0x1108, 519}, {0x1106, 520}, {0x1107, 521}, {0x110A, 522}, {0x110B, 523},
    {0x110C, 527}, {0x110D, 526}, {0x110E, 524}, {0x110F, 525}, {0x1200, 768}, {0x1201, 769}, {0x1202, 514},
    {0x1203, 515}, {0x1204, 516}, {0x1205, 517}, {0x1206, 518}, {0x1207, 527}, {0x1208, 526}, {0x1209, 524},
    {0x120A, 525}, {0x120B, 520}, {0x120C, 521}, {0x1303, 512}, {0x1303, 768}, {0x1302, 513}, {0x1302, 769},
    {0x1300, 514}, {0x1301, 515}, {0x1304, 516}, {0x1307, 517}, {0x130B, 518}, {0x130A, 519}, {0x1305, 520},
    {0x1308, 521}, {0x1306, 522}, {0x1309, 523}, {0x130C, 527}, {0x130D, 526}, {0x130E, 524}, {0x130F, 525},
    {0x1400, 772},
};
// Keeps the row count at the 50 the header promises; adding or removing a row without updating it
// stops the build.
static_assert(sizeof(kDefaultMappings) / sizeof(kDefaultMappings[0]) == 50);

} // namespace

void PlatformInputMapper::EventMapping::InitMetaClassDescription(MetaClassDescription& d) {
  // The two member descriptions live in static storage filled by SetMetaMembers, in the order
  // platform code then input code.
  static constinit MetaMemberDescription sMembers[2]{};
  SetMetaMembers(d, sMembers, {META_MEMBER(EventMapping, mPlatformInputCode), META_MEMBER(EventMapping, mInputCode)});
}

void PlatformInputMapper::CreateDefault() {
  // The table is filled completely before it replaces the global, so Get never returns a partly
  // built table; the old table is destroyed by the move assignment.
  auto table = std::make_unique<PlatformInputMapper>();
  for (const auto& row : kDefaultMappings) table->AddMapping(row[0], row[1]);
  Global() = std::move(table);
}

PlatformInputMapper* PlatformInputMapper::Get() { return Global().get(); }
void PlatformInputMapper::ReleaseGlobal() { Global().reset(); }

void PlatformInputMapper::AddMapping(int platformCode, int inputCode) {
  // A full array grows by max(4, capacity): 0 to 4, 8, 16, 32, 64, so the 50 default rows end with
  // capacity 64.
  if (mMappings.mSize == mMappings.mCapacity)
    mMappings.GrowTo(mMappings.mCapacity + (mMappings.mCapacity > 4 ? mMappings.mCapacity : 4));
  mMappings.Append({platformCode, inputCode});
}

void PlatformInputMapper::FindPlatformCodes(int inputCode, DArray<int>& out) const {
  // The output is cleared first, so an input code with no rows gives an empty list; for 768 the
  // default table gives 0x1100, 0x1101 and 0x1303 in that order.
  out.Clear();
  for (int32_t i = 0; i < mMappings.mSize; ++i)
    if (mMappings.mpStorage[i].mInputCode == inputCode) out.Append(mMappings.mpStorage[i].mPlatformInputCode);
}

void PlatformInputMapper::QueueEvent(int platformCode, int event, float x, float y, Agent* agent, int controller,
                                     InputMapper* filterMapper) const {
  // Every row is checked, so Xbox A (0x1100) queues 512 and then 768, both with the same event,
  // position, agent, controller and filter.
  for (int32_t i = 0; i < mMappings.mSize; ++i)
    if (mMappings.mpStorage[i].mPlatformInputCode == platformCode)
      InputMapper::QueueRawEvent(mMappings.mpStorage[i].mInputCode, event, x, y, agent, controller, filterMapper);
}

void PlatformInputMapper::QueuePlatformEvent(int platformCode, int event, float x, float y, Agent* agent,
                                             int controller, InputMapper* filterMapper) {
  // Without a global table the call queues nothing and reports nothing.
  if (PlatformInputMapper* table = Get()) table->QueueEvent(platformCode, event, x, y, agent, controller, filterMapper);
}

const char* PlatformInputMapper::GetPlatformCodeName(int platformCode) {
  return FindCodeName(kPlatformCodeNames, platformCode);
}

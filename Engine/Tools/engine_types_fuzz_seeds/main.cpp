// Writes the seed corpus of the engine-type fuzz target: for every type of
// its list, the stream of a new value and of a filled one where the type
// holds anything (the dialog parts that own objects get some), each behind
// the type's selector byte. Usage: kUsage below.
#include "EngineTypeFuzzTypes.h"
#include "ToolMain.h"
#include "app/types/EngineTypeRegistration.h"
#include "dialog/model/DlgNodes.h"
#include "dialog/model/DlgSystemSettings.h"
#include "meta/MetaStream.h"
#include "resource/ObjCacheMgr.h"
#include "resource/io/FileInterface.h"

#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

const char kUsage[] =
    "usage: engine_types_fuzz_seeds <folder>\n"
    "\n"
    "Writes the seed corpus of the engine-type fuzz target into the folder.\n";

// Gives the dialog parts that hold polymorphic or owned objects some: a
// visibility rule, property sets, conditions of two classes, cases.
bool FillDialogPart(void* object, MetaClassDescription* type) {
  if (type == GetMetaClassDescription<DlgVisibilityConditions>()) {
    auto* vis = static_cast<DlgVisibilityConditions*>(object);
    LogicGroup::LogicItem item;
    item.mName = "Game Logic";
    item.mKeyNegateList[Symbol("locked")] = true;
    vis->GetRule()->mConditions.mItems.emplace("Game Logic", item);
    vis->mScriptVisCond = "return true";
    return true;
  }
  if (type == GetMetaClassDescription<DlgObjectProps>()) {
    auto* props = static_cast<DlgObjectProps*>(object);
    for (int32_t category : DlgObjectProps::kCategories)
      props->GetProps(category)->SetKeyValue(Symbol("k"), &category, true);
    return true;
  }
  if (type == GetMetaClassDescription<DlgConditionSet>()) {
    static_cast<DlgConditionSet*>(object)->Add(new DlgConditionTime());
    static_cast<DlgConditionSet*>(object)->Add(new DlgConditionInput());
    return true;
  }
  if (type == GetMetaClassDescription<DlgNodeConditional>()) {
    auto* node = static_cast<DlgNodeConditional*>(object);
    node->mCases.Add(new DlgConditionalCase());
    node->mCases.Add(new DlgConditionalCase());
    return true;
  }
  if (type == GetMetaClassDescription<DlgSystemSettings>()) {
    auto* settings = static_cast<DlgSystemSettings*>(object);
    settings->mPropsMapUser.AddGroupDefinition()->mhProps = Handle<PropertySet>(String("user.prop"));
    settings->mPropsMapProduction.AddGroupDefinition()->mGroupCat = 12;
    return true;
  }
  return false;
}

// Gives containers and tracks some content through their interface.
void Fill(void* object, MetaClassDescription* type) {
  if (FillDialogPart(object, type)) return;
  if (!(type->mFlags & MetaFlag_Container)) return;
  auto* container =
      static_cast<ContainerInterface*>(type->CastToBaseClass(object, GetMetaClassDescription<ContainerInterface>()));
  if (!container || container->IsKeyed()) return;
  container->AddElement(0, nullptr, nullptr, nullptr);
  container->AddElement(1, nullptr, nullptr, nullptr);
}

int Main(const toolmain::Args& args) {
  toolmain::ExpectCount(args, 1);
  toolmain::ExpectOutputFolder(args[0]);
  RegisterEngineTypes();
  ObjCacheMgr cache;
  for (size_t i = 0; i < fuzztypes::TypeCount(); ++i) {
    MetaClassDescription* type = fuzztypes::TypeAt(i);
    // Deleted also when a write fails.
    const std::unique_ptr<void, std::function<void(void*)>> owned(type->New(), [type](void* o) { type->Delete(o); });
    void* object = owned.get();
    if (!object) continue; // pending types; the fuzz target skips them too
    for (int filled = 0; filled < 2; ++filled) {
      if (filled) Fill(object, type);
      const std::string stream = std::string(1, char(i)) + WriteRootToBytes(object, type);
      const std::string path = args[0] + "/" + std::to_string(i) + (filled ? "-filled" : "-new");
      toolmain::WriteFile(path, stream);
      // A stream cut in half, for the short-read paths.
      toolmain::WriteFile(path + "-cut", stream.substr(0, stream.size() / 2 + 1));
      // A filled container claiming far more elements than follow: its
      // count is the body's first word, after the header's version records.
      if (filled && (type->mFlags & MetaFlag_Container) && stream.size() >= 9) {
        uint32_t versions = 0;
        std::memcpy(&versions, stream.data() + 5, 4);
        const size_t count = 9 + size_t(versions) * 12;
        if (count + 4 <= stream.size()) {
          std::string inflated = stream;
          const uint32_t claimed = 0x7FFFFFF0;
          std::memcpy(&inflated[count], &claimed, 4);
          toolmain::WriteFile(path + "-count", inflated);
        }
      }
    }
  }
  return 0;
}

} // namespace

int main(int argc, char** argv) { return toolmain::Run(argc, argv, {"engine_types_fuzz_seeds", kUsage}, &Main); }

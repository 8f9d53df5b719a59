// The preference "Choice Presentation Properties": a property set that can
// be loaded becomes the only parent of the choice-presentation set; an empty
// or unloadable one changes nothing. The preference set-up wires the call.
#include "app/EngineKeys.h"
#include "chore/ChoreTestKit.h"
#include "dialog/model/DlgNodeChoices.h"

#include <gtest/gtest.h>
#include <string>

namespace {

class ChoicePresentation : public choretest::ChoreFixture {
protected:
  ChoicePresentation() {
    for (const char* name : {"module_dlg_choice_presentation.prop", "old.prop", "chosen.prop", "other.prop"})
      mCache().AddCachedObject(name, new PropertySet, GetMetaClassDescription<PropertySet>());
    Presentation()->AddParent(Handle<PropertySet>(String("old.prop")), false);
  }
  static PropertySet* Presentation() { return DlgNodeChoices::GetChoicePresentationProps().GetObject(); }
  static std::string Parents() {
    std::string out;
    for (const Handle<PropertySet>& parent : Presentation()->mParentList)
      out += std::string(parent.GetObjectName().c_str()) + " ";
    return out;
  }
  void Choose(const Handle<PropertySet>& set) {
    mEngine.Put<Handle<PropertySet>>("Choice Presentation Properties", set);
  }
};

TEST_F(ChoicePresentation, ALoadableSetBecomesTheOnlyParent) {
  ASSERT_NE(Presentation(), nullptr);
  ASSERT_EQ(Parents(), "old.prop ");
  Choose(Handle<PropertySet>());
  DlgNodeChoices::OnChoicePresentationPropsChanged();
  EXPECT_EQ(Parents(), "old.prop ");
  Choose(Handle<PropertySet>(String("missing.prop")));
  DlgNodeChoices::OnChoicePresentationPropsChanged();
  EXPECT_EQ(Parents(), "old.prop ");
  Choose(Handle<PropertySet>(String("chosen.prop")));
  DlgNodeChoices::OnChoicePresentationPropsChanged();
  EXPECT_EQ(Parents(), "chosen.prop ");

  // After the preference set-up a change of the key makes the call.
  GameEngine::SetupPreferences();
  Choose(Handle<PropertySet>(String("other.prop")));
  PropertySet::FlushPendingCallbacks();
  EXPECT_EQ(Parents(), "other.prop ");
}

} // namespace

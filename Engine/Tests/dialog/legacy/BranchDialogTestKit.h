#pragma once
// A dialog resource on an engine object with its cache and preferences,
// the "Dialog System" console lines, and builders of small dialog trees.
#include "app/AppTestKit.h"
#include "app/types/EngineTypeRegistration.h"
#include "dialog/legacy/data/DialogResource.h"
#include "resource/FileTestSupport.h"
#include "resource/ObjCacheMgr.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace branchdialogtest {

class BranchDialogFixture : public ::testing::Test {
protected:
  BranchDialogFixture() {
    RegisterEngineTypes();
    mRes.SetName("town.dlg");
  }
  ~BranchDialogFixture() override { SetDialogItemPlayableTest(nullptr); }

  // The "Dialog System" lines written so far, joined.
  std::string DialogLines() {
    std::string all;
    for (const auto& line : mConsole.Lines())
      if (line.channel == "Dialog System") all += line.text;
    return all;
  }

  // A dialog listed at the top with one branch "START", one item, one
  // exchange and one line.
  Ptr<DialogDialog> FullDialog(DialogResource& res, const char* name) {
    Ptr<DialogDialog> dialog = res.CreateDialog();
    dialog->mName = name;
    Ptr<DialogItem> item = dialog->GetStartBranch()->AddNewItem();
    item->AddNewExchange()->AddLine()->mLangResProxy.mText = String(name) + " line";
    return dialog;
  }

  static std::vector<int32_t> Ids(const DArray<int32_t>& ids) {
    return std::vector<int32_t>(ids.mpStorage, ids.mpStorage + ids.mSize);
  }

  apptest::TestEngine mEngine;
  filetest::ConsoleCapture mConsole;
  DialogResource mRes;
};

} // namespace branchdialogtest

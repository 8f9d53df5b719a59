#pragma once
// Preferences in memory, the language hooks emptied around a test and the
// console captured.
#include "app/AppTestKit.h"
#include "language/LanguageHooks.h"
#include "resource/FileTestSupport.h"

#include <gtest/gtest.h>
#include <string>

class LanguageTest : public ::testing::Test {
protected:
  LanguageTest() { GetLanguageHooks() = LanguageHooks(); }
  ~LanguageTest() override { GetLanguageHooks() = LanguageHooks(); }

  void SetGameLanguage(const char* language) { mEngine.Put<String>("Game Language", String(language)); }
  String Stored() {
    String language;
    mEngine.Get<String>("Game Language", language);
    return language;
  }
  // The console text of the lines that start with a text, joined.
  std::string Console(const std::string& start = "") {
    std::string text;
    for (const auto& line : mConsole.Lines())
      if (line.text.compare(0, start.size(), start) == 0) text += line.text;
    return text;
  }
  // Fake "Localized\\" folders: name to enabled state, languages apart as
  // the install layer sorts them.
  void FakeFolders(Map<String, bool> languages, Map<String, bool> others) {
    GetLanguageHooks().listLocalizations = [languages, others](Map<String, bool>& l, Map<String, bool>& o) {
      l = languages;
      o = others;
    };
  }

  apptest::TestEngine mEngine;
  filetest::ConsoleCapture mConsole;
};

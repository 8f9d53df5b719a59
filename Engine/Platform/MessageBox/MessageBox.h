#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace plat {

// A modal message for the user (fatal errors, a refused start).
class MessageBox {
public:
  virtual ~MessageBox() = default;
  virtual void Show(std::string_view caption, std::string_view text) = 0;
};

// Headless: "<caption>: <text>" on stderr in one write, with a final line
// feed when the text has none.
class StderrMessageBox final : public MessageBox {
public:
  void Show(std::string_view caption, std::string_view text) override;
};

// Test stand-in: remembers every box.
class RecordingMessageBox final : public MessageBox {
public:
  struct Box {
    std::string caption;
    std::string text;
  };
  std::vector<Box> shown;

  void Show(std::string_view caption, std::string_view text) override {
    shown.push_back({std::string(caption), std::string(text)});
  }
};

} // namespace plat

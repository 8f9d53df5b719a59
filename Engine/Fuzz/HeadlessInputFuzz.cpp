// The scripted-input reader on arbitrary text, and a play of what it read
// on a native window. Beyond not crashing: every line is an event or a
// problem (never both), events come in frame order, and the play ends.
#include "Platform/DirectInput/GameControllers.h"
#include "Platform/RawInput/RawInput.h"
#include "Platform/Window/HeadlessInput.h"
#include "Platform/Window/MessageQueue.h"
#include "Platform/Window/NativeWindow.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace {
struct Sink : plat::MessageTarget {
  bool OnMessage(const plat::Message&) override { return true; }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<plat::HeadlessInputEvent> events;
  std::vector<plat::HeadlessInputProblem> problems;
  plat::ParseHeadlessInput(text, events, problems);
  std::vector<int> seen(size + 2, 0);
  for (const auto& e : events)
    if (e.line < 1 || size_t(e.line) > size + 1 || seen[size_t(e.line)]++) std::abort();
  for (const auto& p : problems)
    if (p.line < 1 || size_t(p.line) > size + 1 || seen[size_t(p.line)]++ || p.reason.empty()) std::abort();
  for (size_t i = 1; i < events.size(); ++i)
    if (events[i].frame < events[i - 1].frame) std::abort();

  plat::ResetPads();
  plat::ResetRawInput();
  plat::AttachStartupPads(events);
  plat::ResetDesktop();
  plat::MessageQueue& queue = plat::MessageQueue::Get();
  queue.Clear();
  Sink sink;
  const plat::WindowHandle window =
      plat::CreateNativeWindow(&sink, "fuzz", plat::kWsBorder, 0, plat::WinRect{0, 0, 802, 452});
  plat::ShowWindow(window, plat::kSwShowNormal);
  {
    plat::HeadlessInput input(std::move(events), window);
    input.Attach();
    // Whatever the frames, waits play every event and then close.
    for (size_t pass = 0; pass < size + 2 && plat::IsNativeWindow(window); ++pass) {
      input.PostDue(uint32_t(pass));
      queue.WaitMessage();
      plat::Message m;
      while (queue.Peek(m)) queue.Dispatch(m);
    }
    if (input.GetPendingCount() != 0) std::abort();
  }
  plat::ResetDesktop();
  plat::ResetPads();
  plat::ResetRawInput(); // packets nobody read
  queue.Clear();
  return 0;
}

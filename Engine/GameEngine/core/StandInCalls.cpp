#include "core/StandInCalls.h"

namespace standin {
namespace {
std::vector<std::string>& CallList() {
  static std::vector<std::string> calls;
  return calls;
}
// The frame loop's stand-ins record every frame, so a long run keeps only
// the newer half once the record is full.
constexpr size_t kMaxCalls = 1 << 16;
} // namespace

void Record(const std::string& call) {
  std::vector<std::string>& calls = CallList();
  if (calls.size() >= kMaxCalls) calls.erase(calls.begin(), calls.begin() + kMaxCalls / 2);
  calls.push_back(call);
}
const std::vector<std::string>& Calls() { return CallList(); }
void ClearCalls() { CallList().clear(); }
} // namespace standin

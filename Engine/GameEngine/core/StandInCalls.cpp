#include "core/StandInCalls.h"

namespace standin {
namespace {
std::vector<std::string>& CallList() {
  static std::vector<std::string> calls;
  return calls;
}
} // namespace

void Record(const std::string& call) { CallList().push_back(call); }
const std::vector<std::string>& Calls() { return CallList(); }
void ClearCalls() { CallList().clear(); }
} // namespace standin

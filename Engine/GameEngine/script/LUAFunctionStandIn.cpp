/*
 * Stores a shutdown callback name in a function-local static, and CallShutdownCallback records a
 * line naming it.
 */
#include "core/StandInCalls.h"
#include "script/LUAFunction.h"

using standin::Record;

namespace {
String& ShutdownCallbackName() {
  static String name;
  return name;
}
} // namespace

void SetShutdownCallback(const String& name) { ShutdownCallbackName() = name; }
void CallShutdownCallback() { Record(std::string("LUAFunction::Call ") + ShutdownCallbackName().c_str()); }

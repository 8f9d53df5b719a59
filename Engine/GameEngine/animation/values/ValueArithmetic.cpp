#include "animation/values/ValueArithmetic.h"

#include "core/ConsoleHook.h"
#include "core/Set.h"
#include "core/String.h"
#include "meta/MetaOperation.h"
#include "meta/MetaTypes.h"

int MetaOperation_ArithmeticDefault(void*, MetaClassDescription* type, MetaMemberDescription*, void*) {
  // The messages already printed; made on first use, kept until exit.
  static Set<String> sReported;
  if (!type) return eMetaOpFailed;
  // The type's name is an argument of the text, never a format.
  const String message = "Need to implement MetaOperation_Arithmetic for \"" + type->GetTypeName() + "\"";
  if (sReported.insert(message).second) ConsoleHookPrint(0, nullptr, (message + "\n").c_str());
  return eMetaOpFailed;
}

void RegisterArithmeticDefault() {
  SetDefaultMetaOperation(eMetaOperation_Arithmetic, MetaOperation_ArithmeticDefault);
}

#pragma once
#include "meta/MetaClassDescription.h"

// Meta operation 42 on a type that has none: reports the type once per run
// ("Need to implement MetaOperation_Arithmetic for \"<type>\"") and answers
// failed without writing a result.
int MetaOperation_ArithmeticDefault(void* object, MetaClassDescription* type, MetaMemberDescription* member,
                                    void* userData);
// Makes it the default of id 42; the engine's type registration calls it
// after the intrinsic types get their own handlers.
void RegisterArithmeticDefault();

/*
 * Defines the shared empty symbol and how a String is hashed.
 */
#include "core/Symbol.h"

#include "core/String.h"

constinit const Symbol Symbol::EmptySymbol{};

Symbol::Symbol(const String& text) : mCrc64(Crc64TextLower(0, text.c_str())) {}

#pragma once
#include <cstddef>
#include <cstdint>

// The one cipher key of archives, meta streams, "lenc" scripts, textures and
// voice. It is obfuscation, not a secret: nothing relies on it staying
// unknown. It has a project default (DefaultCipherKey.hex, which the build
// and the python test writers both read); a key file named at start-up
// replaces it. The key is never logged.
namespace CipherKey {

constexpr size_t kMaxLength = 56;

const uint8_t* Data();
size_t Size();
// Bumped on every change, so keyed schedules can be cached.
uint32_t Generation();

// Reads a key file: hexadecimal digits (blanks and line breaks ignored),
// 1 to 56 bytes, none of them zero. False (key unchanged) otherwise.
bool LoadFromFile(const char* path);
// Sets the key from bytes with the same rules.
bool Set(const uint8_t* key, size_t length);
void ResetToDefault();

} // namespace CipherKey

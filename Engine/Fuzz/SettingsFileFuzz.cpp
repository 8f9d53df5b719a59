// The settings-file reader on arbitrary text. Beyond not crashing: a
// document's text reads back to the same text (nothing is lost or altered by
// a read and rewrite), and a value set in it reads back after a rewrite.
#include "Platform/Settings/SettingsFile.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  plat::SettingsDocument document(text);

  std::string value;
  document.Find("kzg", "initializationInProgress", value);

  std::string once = document.Text();
  if (plat::SettingsDocument(once).Text() != once) std::abort();

  // Section, name and value from the input itself, so they hit its lines.
  size_t third = size / 3;
  std::string_view section = text.substr(0, third), name = text.substr(third, third);
  std::string_view newValue = text.substr(2 * third);
  document.Set(section, name, newValue);
  plat::SettingsDocument reread(document.Text());
  if (!reread.Find(section, name, value) || value != newValue) std::abort();
  return 0;
}

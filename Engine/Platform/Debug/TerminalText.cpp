#include "TerminalText.h"

namespace plat {

namespace {

// The length of the printable UTF-8 sequence text starts with; 0 for a
// control, a C1 control's sequence, or bytes that are not UTF-8 (a
// sequence cut short, an overlong form, a surrogate, past U+10FFFF).
size_t PrintableSequence(std::string_view text) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  if (lead >= 0x20 && lead < 0x7f) return 1;
  size_t length = 0;
  unsigned char low = 0x80, high = 0xbf; // the second byte's range
  if (lead >= 0xc2 && lead <= 0xdf) length = 2, low = lead == 0xc2 ? 0xa0 : 0x80;
  else if (lead == 0xe0) length = 3, low = 0xa0;
  else if (lead >= 0xe1 && lead <= 0xef) length = 3, high = lead == 0xed ? 0x9f : 0xbf;
  else if (lead == 0xf0) length = 4, low = 0x90;
  else if (lead >= 0xf1 && lead <= 0xf3) length = 4;
  else if (lead == 0xf4) length = 4, high = 0x8f;
  else return 0;
  if (text.size() < length || byte(1) < low || byte(1) > high) return 0;
  for (size_t i = 2; i < length; ++i)
    if (byte(i) < 0x80 || byte(i) > 0xbf) return 0;
  return length;
}

} // namespace

std::string TerminalText(std::string_view text, bool keepLineBreaks) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    size_t length = PrintableSequence(text);
    if (length > 0) {
      out.append(text.data(), length);
    } else if (keepLineBreaks && text[0] == '\n') {
      out += '\n';
      length = 1;
    } else {
      static const char kDigits[] = "0123456789abcdef";
      const auto c = static_cast<unsigned char>(text[0]);
      out += {'\\', 'x', kDigits[c >> 4], kDigits[c & 15]};
      length = 1;
    }
    text.remove_prefix(length);
  }
  return out;
}

} // namespace plat

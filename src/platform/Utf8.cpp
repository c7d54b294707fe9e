// UTF-8 decoding and encoding shared by the platform sources of every system, and the
// well-formedness check built on them.
#include "platform/Utf8.h"

#include "platform/Platform.h"

namespace drak::platform {

namespace utf8 {

// Converts between code points and UTF-8 bytes. Decode moves the caller's index forward, so a loop
// needs no length logic of its own; IsUtf8 is such a loop and stops at the first fault. Decode
// only ever clears wellFormed, so callers set it to true beforehand.
void Append(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

char32_t Decode(const std::string& s, std::size_t& i, bool& wellFormed) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  // Gives the six payload bits of the byte at i + k, or -1 past the end or for a byte that is no
  // continuation.
  auto cont = [&](std::size_t k) -> int {
    if (i + k >= s.size()) return -1;
    const auto b = static_cast<unsigned char>(s[i + k]);
    return (b & 0xC0) == 0x80 ? (b & 0x3F) : -1;
  };
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  int len = 0;
  char32_t cp = 0, min = 0;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    ++i;
    wellFormed = false;
    return 0xFFFD;
  }
  for (int k = 1; k < len; ++k) {
    const int c = cont(k);
    if (c < 0) {
      // Only the lead byte is skipped, so what follows is decoded afresh: E2 41 gives U+FFFD, then
      // 'A'.
      ++i;
      wellFormed = false;
      return 0xFFFD;
    }
    cp = (cp << 6) | static_cast<char32_t>(c);
  }
  i += len;
  // `min` exposes overlong forms: C0 80 decodes to 0, below 0x80.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) wellFormed = false;
  return cp;
}

}  // namespace utf8

bool IsUtf8(const std::string& text) {
  bool wellFormed = true;
  for (std::size_t i = 0; i < text.size() && wellFormed;) utf8::Decode(text, i, wellFormed);
  return wellFormed;
}

}  // namespace drak::platform

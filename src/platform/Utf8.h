// UTF-8 decoding and encoding shared by the platform sources of every system.
#pragma once

#include <cstddef>
#include <string>

namespace drak::platform::utf8 {

// Decodes one UTF-8 sequence at s[i]; a malformed byte decodes as U+FFFD and advances by one.
// wellFormed is cleared for a malformed byte and for an overlong form, a surrogate or a value
// beyond U+10FFFF (which still decode to their value).
char32_t Decode(const std::string& s, std::size_t& i, bool& wellFormed);

// Appends the UTF-8 form of one code point.
void Append(std::string& out, char32_t cp);

}  // namespace drak::platform::utf8

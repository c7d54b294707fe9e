// The check that a backup's password survives the conversion to the archive's code page.
#include "core/Password.h"

#include <algorithm>
#include <cstdio>

#include "platform/Utf8.h"

namespace drak {

// Takes the password apart one UTF-8 character at a time and keeps each character that does not
// come back unchanged from a round trip through Windows-1252. "ж" returns as "?" and is listed,
// while a real "?" returns as itself and passes. The second function turns that list into the
// refusal text.
std::vector<std::string> PasswordCharactersOutsideCodePage(const std::string& password) {
  std::vector<std::string> found;
  for (std::size_t i = 0; i < password.size();) {
    const std::size_t start = i;
    bool wellFormed = true;
    (void)platform::utf8::Decode(password, i, wellFormed);
    std::string character = password.substr(start, i - start);
    if (!wellFormed) {
      char hex[8];
      // Bytes that do not decode cannot be shown as text, so the first one stands in as hex: byte
      // 0xFF gives "\xFF".
      std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned char>(password[start]));
      character = hex;
    } else if (platform::Windows1252ToUtf8(platform::Utf8ToWindows1252(character)) == character) {
      continue;
    }
    if (std::find(found.begin(), found.end(), character) == found.end())
      found.push_back(std::move(character));
  }
  return found;
}

std::string PasswordCodePageProblem(const std::string& password) {
  // An empty list means no objection, which callers see as an empty string.
  const std::vector<std::string> characters = PasswordCharactersOutsideCodePage(password);
  if (characters.empty()) return {};
  std::string list;
  for (const std::string& c : characters) list += (list.empty() ? "" : " ") + c;
  return "Het wachtwoord bevat " +
         std::string(characters.size() == 1 ? "een teken dat" : "tekens die") +
         " een backup niet kan bewaren: " + list +
         ". Een backup kent alleen de letters, cijfers en leestekens van West-Europese talen "
         "(Windows-1252); kies een wachtwoord zonder " +
         (characters.size() == 1 ? "dit teken." : "deze tekens.");
}

}  // namespace drak

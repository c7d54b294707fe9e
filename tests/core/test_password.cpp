// The check that a backup's password survives the conversion to the archive's code page, as the
// backup run and the target page use it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Password.h"

namespace drak::test {
namespace {

TEST(Password, CharactersOutsideTheCodePage) {
  struct Case {
    std::string password;
    std::vector<std::string> refused;
  };
  const Case cases[] = {
      {"", {}},
      {"geheim?", {}},  // '?' itself is no loss
      {"\xe2\x82\xac"
       "uro \xc5\xb8 \xc3\xa9t\xc3\xa9 \xc3\xbf",
       {}},                                                 // € Ÿ é ÿ: all in the code page
      {"\xd0\xbf\xd0\xb0\xd1\x80\xd0\xbe\xd0\xbb\xd1\x8c",  // пароль
       {"\xd0\xbf", "\xd0\xb0", "\xd1\x80", "\xd0\xbe", "\xd0\xbb", "\xd1\x8c"}},
      {"a\xc4\x81"
       "b\xc4\x81",
       {"\xc4\x81"}},                                                  // ā twice is named once
      {"\xe6\x97\xa5\xe6\x9c\xac", {"\xe6\x97\xa5", "\xe6\x9c\xac"}},  // 日本
      {"\xf0\x9f\x94\x91", {"\xf0\x9f\x94\x91"}},                      // a key emoji
      {"caf\xe9", {"\\xE9"}},                                          // Latin-1 bytes, no UTF-8
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.password);
    EXPECT_EQ(PasswordCharactersOutsideCodePage(c.password), c.refused);
    const std::string problem = PasswordCodePageProblem(c.password);
    EXPECT_EQ(problem.empty(), c.refused.empty()) << problem;
    for (const std::string& ch : c.refused) EXPECT_NE(problem.find(ch), std::string::npos);
    // What is accepted is exactly what comes back from the archive password unchanged.
    if (c.refused.empty()) {
      EXPECT_EQ(platform::Windows1252ToUtf8(MakeArchivePassword("", c.password)), c.password);
    }
  }
  EXPECT_EQ(PasswordCodePageProblem("x\xc4\x81"),
            "Het wachtwoord bevat een teken dat een backup niet kan bewaren: \xc4\x81. Een backup "
            "kent alleen de letters, cijfers en leestekens van West-Europese talen (Windows-1252); "
            "kies een wachtwoord zonder dit teken.");
}

}  // namespace
}  // namespace drak::test

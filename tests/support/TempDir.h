// A temporary folder per test, removed with everything in it when the test ends.
#pragma once

#include <string>

namespace drak::test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // The folder, without a trailing delimiter.
  const std::string& path() const { return FPath; }
  // path() + "/" + relative.
  std::string operator/(const std::string& relative) const { return FPath + "/" + relative; }

 private:
  std::string FPath;
};

// Writes a file (creating its folders) with the given bytes.
void WriteFile(const std::string& path, const std::string& bytes);
// Reads a whole file; throws when it cannot be read.
std::string ReadFile(const std::string& path);
// Runs a shell command, returns its exit status and (optionally) its standard output.
int RunCommand(const std::string& command, std::string* output = nullptr);
// Quotes a text for the shell.
std::string ShellQuote(const std::string& text);

}  // namespace drak::test

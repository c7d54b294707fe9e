// A temporary folder per test, removed with everything in it when the test ends.
#pragma once

#include <chrono>
#include <ctime>
#include <filesystem>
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
  // path(), the delimiter and relative, whose '/' become this system's delimiter.
  std::string operator/(const std::string& relative) const;

 private:
  std::string FPath;
};

// The path with every '/' turned into this system's delimiter, as the program writes paths.
std::string Native(const std::string& path);

// A path from UTF-8 text (on Windows a plain string would be read in the ANSI code page).
inline std::filesystem::path U8(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

// The UTF-8 text of a path.
inline std::string Utf8(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// Writes a file (creating its folders) with the given bytes.
void WriteFile(const std::string& path, const std::string& bytes);
// Reads a whole file; throws when it cannot be read.
std::string ReadFile(const std::string& path);
// Sets the last-write time of a file or folder (a link itself is not changed); throws when the
// system refuses.
void SetModifiedTime(const std::string& path, std::chrono::system_clock::time_point time);
void SetModifiedTime(const std::string& path, std::time_t seconds);
// A file's last-write time in whole seconds since 1970 (links followed); 0 when it has none.
std::time_t ModifiedSeconds(const std::string& path);

// Sets (or, with an empty value, unsets) an environment variable of this process.
void SetEnvironmentValue(const std::string& name, const std::string* value);

// The id of a process that has just ended, so it is certainly gone.
long GoneProcessId();

// Linux only (the shell and the Linux tools it runs are not there on Windows):
// runs a shell command, returns its exit status and (optionally) its standard output.
int RunCommand(const std::string& command, std::string* output = nullptr);
// Quotes a text for the shell.
std::string ShellQuote(const std::string& text);

}  // namespace drak::test

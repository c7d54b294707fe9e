// Per-test temporary folders and small file helpers for the tests.
#include "TempDir.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "platform/File.h"
#include "platform/Platform.h"

namespace fs = std::filesystem;

namespace drak::test {

// Creates a private folder under the system's temporary path and removes its tree on destruction;
// the free functions write, read and date files in it. Paths travel as UTF-8 strings and pass
// through U8 where a file stream opens them. Failures to create, write or read throw, but cleanup
// is silent.
TempDir::TempDir() {
  std::string tmpl = platform::TempPath();
  if (tmpl.empty() || tmpl.back() != platform::PathDelim) tmpl += platform::PathDelim;
  tmpl += "drak-test-XXXXXX";
  if (const platform::Status st = platform::MakePrivateFolder(tmpl); !st)
    throw std::runtime_error("TempDir: " + platform::SystemErrorText(st.Code()));
  FPath = tmpl;
}

TempDir::~TempDir() {
  // Errors are collected here and dropped, since an exception must not leave a destructor. Each
  // increment sets ec anew, so one failed permission change does not end the walk.
  std::error_code ec;
  // Tests may leave read-only folders behind; make everything writable before removing.
  const auto writable = [&ec](const fs::path& p) {
    fs::permissions(p, fs::perms::owner_all, fs::perm_options::add, ec);
  };
  for (auto it = fs::recursive_directory_iterator(
           FPath, fs::directory_options::skip_permission_denied, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // The folder gets its permissions before the next increment descends into it. Links are
    // skipped because changing permissions follows them and would reach a target outside this
    // tree.
    if (it->is_directory(ec) && !it->is_symlink(ec)) writable(it->path());
  }
  writable(FPath);
  fs::remove_all(FPath, ec);
}

std::string TempDir::operator/(const std::string& relative) const {
  return FPath + platform::PathDelim + Native(relative);
}

std::string Native(const std::string& path) {
  std::string native = path;
  for (char& c : native)
    if (c == '/') c = platform::PathDelim;
  return native;
}

void WriteFile(const std::string& path, const std::string& bytes) {
  fs::create_directories(U8(path).parent_path());
  // Binary mode keeps "\r\n" and other bytes exactly as given on every system.
  std::ofstream out(U8(path), std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write " + path);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(U8(path), std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void SetModifiedTime(const std::string& path, std::time_t seconds) {
  SetModifiedTime(path, std::chrono::system_clock::from_time_t(seconds));
}

std::time_t ModifiedSeconds(const std::string& path) {
  platform::EntryInfo info;
  if (!platform::QueryEntry(path, info, platform::Links::Followed)) return 0;
  return std::chrono::system_clock::to_time_t(info.modified);
}

}  // namespace drak::test

// The disk and the ODBC configuration of the fixtures on Windows: the computer's own shell
// folders and the data sources in the registry, both put back as they were when a test ends.
#include <windows.h>

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "Fixtures.h"
#include "TempDir.h"
#include "platform/Platform.h"

namespace fs = std::filesystem;

namespace drak::test {

namespace {

// The constructor and the destructor both walk this list, so what a test adds at the top of these
// folders is what gets removed.
const int kShellFolders[] = {platform::CSIDL_COMMON_APPDATA, platform::CSIDL_PROGRAM_FILES,
                             platform::CSIDL_PROGRAM_FILESX86};

// Lists the direct children only, as paths that start with the folder. The destructor compares
// these strings with those of an earlier listing, so both must be made here.
std::vector<std::string> EntriesOf(const std::string& folder) {
  std::vector<std::string> entries;
  std::error_code ec;
  for (auto it = fs::directory_iterator(U8(folder), ec); !ec && it != fs::directory_iterator();
       it.increment(ec))
    entries.push_back(it->path().generic_string());
  return entries;
}

std::wstring Wide(const std::string& utf8) { return platform::Utf8ToUtf16(utf8); }

// Ends in a backslash because Set appends the name of a data source to get the path of its key.
const wchar_t kOdbcIni[] = L"SOFTWARE\\ODBC\\ODBC.INI\\";
const wchar_t kSourceList[] = L"SOFTWARE\\ODBC\\ODBC.INI\\ODBC Data Sources";

// The key, created when missing, for writing in the registry view a 32-bit program reads.
HKEY WritableKey(const std::wstring& path) {
  HKEY key = nullptr;
  // The right to set values also covers deleting them, which is all that Set needs from these
  // handles. The caller has to close the key that is returned.
  const LONG rc = RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0,
                                  KEY_SET_VALUE | KEY_WOW64_32KEY, nullptr, &key, nullptr);
  if (rc != ERROR_SUCCESS)
    throw std::runtime_error("OdbcFixture: cannot open the registry key (" + std::to_string(rc) +
                             ")");
  return key;
}

void SetText(HKEY key, const std::string& name, const std::string& value) {
  const std::wstring w = Wide(value);
  const LONG rc =
      RegSetValueExW(key, Wide(name).c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(w.c_str()),
                     static_cast<DWORD>((w.size() + 1) * sizeof(wchar_t)));
  if (rc != ERROR_SUCCESS)
    throw std::runtime_error("OdbcFixture: cannot write " + name + " (" + std::to_string(rc) + ")");
}

}  // namespace

// Records what the folders hold before the test, so that the destructor can tell new entries from
// old ones.
WinePrefixFixture::WinePrefixFixture(const std::string& root) : FRoot(root) {
  for (int csidl : kShellFolders) {
    const std::string folder = platform::SpecialFolderPath(csidl);
    if (folder.empty()) throw std::runtime_error("WinePrefixFixture: no shell folder");
    for (auto& e : EntriesOf(folder)) FFoundEntries.push_back(std::move(e));
  }
}

WinePrefixFixture::~WinePrefixFixture() {
  for (int csidl : kShellFolders) {
    for (const auto& e : EntriesOf(platform::SpecialFolderPath(csidl))) {
      // Entries that were there at the start are skipped whole, so a file that a test puts inside
      // an older subfolder stays.
      if (std::find(FFoundEntries.begin(), FFoundEntries.end(), e) != FFoundEntries.end()) continue;
      std::error_code ec;
      // With the error code, an entry that cannot be removed is left behind and the loop goes on,
      // instead of an exception leaving the destructor.
      fs::remove_all(fs::path(e), ec);
    }
  }
}

std::string WinePrefixFixture::DriveC() const {
  // Taken from the real path, so the result follows the computer: "D:\ProgramData" would give
  // "D:".
  return ProgramData().substr(0, 2);  // "C:"
}
std::string WinePrefixFixture::ProgramData() const {
  return platform::SpecialFolderPath(platform::CSIDL_COMMON_APPDATA);
}
std::string WinePrefixFixture::ProgramFiles() const {
  return platform::SpecialFolderPath(platform::CSIDL_PROGRAM_FILES);
}
std::string WinePrefixFixture::ProgramFilesX86() const {
  return platform::SpecialFolderPath(platform::CSIDL_PROGRAM_FILESX86);
}

std::string WinePrefixFixture::AddDrive(char) {
  throw std::logic_error("WinePrefixFixture::AddDrive: drives of a Wine prefix are Linux only");
}

bool DatabaseDriverInstalled() {
  // The drivers as ODBC itself lists them, which is what the licence reader asks: the registry
  // on Windows, the host's odbcinst.ini through Wine's bridge to unixODBC.
  SQLHENV env = SQL_NULL_HENV;
  // Without an environment no driver can be listed, which counts as not installed.
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env))) return false;
  // The driver manager refuses to list drivers until the environment has declared its ODBC
  // version.
  SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  bool found = false;
  SQLWCHAR description[256], attributes[1024];
  SQLSMALLINT descriptionLength = 0, attributesLength = 0;
  // The first call starts the list and later ones continue it, until a call reports no more data
  // or an error. A description or attribute text cut to its buffer still counts as success.
  for (SQLUSMALLINT direction = SQL_FETCH_FIRST;
       SQL_SUCCEEDED(SQLDriversW(env, direction, description, 256, &descriptionLength, attributes,
                                 1024, &attributesLength));
       direction = SQL_FETCH_NEXT) {
    // Ignores case but compares the whole name, so "Microsoft Access Driver (*.mdb, *.accdb)" does
    // not match.
    if (_wcsicmp(reinterpret_cast<const wchar_t*>(description),
                 L"Microsoft Access Driver (*.mdb)") == 0)
      found = true;
  }
  SQLFreeHandle(SQL_HANDLE_ENV, env);
  return found;
}

OdbcFixture::OdbcFixture(const std::string& folder, const std::vector<OdbcDsn>& dsns)
    : FFolder(folder) {
  Set(dsns);
}

OdbcFixture::~OdbcFixture() {
  try {
    // An empty list deletes the sources written last and adds none. Errors are swallowed because
    // an exception leaving a destructor would end the process.
    Set({});
  } catch (...) {
  }
}

// Replaces the sources of the previous call instead of adding to them: the names in FWritten are
// deleted first, then the new ones written.
void OdbcFixture::Set(const std::vector<OdbcDsn>& dsns) {
  HKEY list = WritableKey(kSourceList);
  for (const auto& name : FWritten) {
    // Results are ignored because either part may be missing: a source without a section has no
    // key of its own.
    RegDeleteValueW(list, Wide(name).c_str());
    RegDeleteKeyExW(HKEY_LOCAL_MACHINE, (kOdbcIni + Wide(name)).c_str(), KEY_WOW64_32KEY, 0);
  }
  FWritten.clear();
  try {
    for (const auto& d : dsns) {
      // Noted before anything is written, so that a source left half written by an exception is
      // still deleted by a later Set.
      FWritten.push_back(d.name);
      SetText(list, d.name, d.driver);
      // Such a source appears in the list of names, but gets no key with its settings.
      if (!d.section) continue;
      HKEY source = WritableKey(kOdbcIni + Wide(d.name));
      SetText(source, "Driver", d.driver);
      if (d.dbq) SetText(source, "DBQ", *d.dbq);
      RegCloseKey(source);
    }
  } catch (...) {
    // The list key is closed on this path too before the error goes on to the caller.
    RegCloseKey(list);
    throw;
  }
  RegCloseKey(list);
}

}  // namespace drak::test

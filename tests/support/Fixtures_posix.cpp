// The disk and the ODBC configuration of the fixtures on Linux: a Wine-style prefix and a
// unixODBC configuration of the test's own.
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "Fixtures.h"
#include "TempDir.h"
#include "platform/File.h"
#include "platform/Platform.h"

namespace fs = std::filesystem;

namespace drak::test {

WinePrefixFixture::WinePrefixFixture(const std::string& root) : FRoot(root) {
  FEnv.emplace("WINEPREFIX", root);
  fs::create_directories(ProgramData());
  fs::create_directories(ProgramFiles());
  fs::create_directories(ProgramFilesX86());
  // The dosdevices folder has to exist before the link below can be placed in it; drive_c itself
  // already exists, made along with the program folders above.
  fs::create_directories(FRoot + "/dosdevices");
  std::error_code ec;
  // The target is relative to dosdevices, so for root /tmp/p the link /tmp/p/dosdevices/c: leads
  // to /tmp/p/drive_c. An existing link makes the call fail, so a root can be set up only once.
  fs::create_directory_symlink("../drive_c", FRoot + "/dosdevices/c:", ec);
  if (ec) throw std::runtime_error("WinePrefixFixture: cannot link drive c: " + ec.message());
}

WinePrefixFixture::~WinePrefixFixture() = default;

std::string WinePrefixFixture::DriveC() const { return FRoot + "/drive_c"; }
std::string WinePrefixFixture::ProgramData() const { return DriveC() + "/ProgramData"; }
std::string WinePrefixFixture::ProgramFiles() const { return DriveC() + "/Program Files"; }
std::string WinePrefixFixture::ProgramFilesX86() const { return DriveC() + "/Program Files (x86)"; }

// The letter goes unchanged into both names: 'd' gives drive_d and the link d:. A second call with
// the same letter throws, because the link is already there.
std::string WinePrefixFixture::AddDrive(char letter) {
  const std::string folder = FRoot + "/drive_" + letter;
  fs::create_directories(folder);
  std::error_code ec;
  fs::create_directory_symlink(std::string("../drive_") + letter,
                               FRoot + "/dosdevices/" + letter + ":", ec);
  if (ec) throw std::runtime_error("WinePrefixFixture: cannot link drive: " + ec.message());
  return folder;
}

bool DatabaseDriverInstalled() { return true; }

namespace {

// The folder ODBCSYSINI names for the whole test process, removed when the process ends.
struct ProcessOdbcFolder {
  std::string path;
  ProcessOdbcFolder() {
    path = platform::TempPath() + "/drak-odbc-XXXXXX";
    if (const platform::Status st = platform::MakePrivateFolder(path); !st)
      throw std::runtime_error("OdbcFixture: " + platform::SystemErrorText(st.Code()));
  }
  ~ProcessOdbcFolder() {
    std::error_code ec;
    // Removes the links in the folder, not the files they lead to. The error code keeps a failed
    // removal from throwing out of a destructor.
    fs::remove_all(path, ec);
  }
};

// Creates the folder on the first call and returns the same path afterwards. If the creation
// throws, the next call tries again.
const std::string& OdbcSysIniFolder() {
  static ProcessOdbcFolder folder;
  return folder.path;
}

void LinkInto(const std::string& target, const std::string& link) {
  std::error_code ec;
  // Creating a link fails when the name is taken, so the previous fixture's link goes first. A
  // missing link is no error here.
  fs::remove(link, ec);
  fs::create_symlink(target, link, ec);
  if (ec) throw std::runtime_error("OdbcFixture: cannot link " + link + ": " + ec.message());
}

}  // namespace

OdbcFixture::OdbcFixture(const std::string& folder, const std::vector<OdbcDsn>& dsns)
    : FFolder(folder) {
  FSysIni.emplace("ODBCSYSINI", OdbcSysIniFolder());
  FUserIni.emplace("ODBCINI", folder + "/user-odbc.ini");
  WriteOdbcIni(folder, dsns);
  WriteFile(folder + "/user-odbc.ini", "");
  // A link with a relative target would be resolved from the link's own folder instead of the
  // working directory.
  const std::string absolute = fs::absolute(folder).string();
  LinkInto(absolute + "/odbc.ini", OdbcSysIniFolder() + "/odbc.ini");
  LinkInto(absolute + "/odbcinst.ini", OdbcSysIniFolder() + "/odbcinst.ini");
}

OdbcFixture::~OdbcFixture() = default;

// The links name the file by its path, so the rewritten odbc.ini is seen without linking again.
void OdbcFixture::Set(const std::vector<OdbcDsn>& dsns) { WriteOdbcIni(FFolder, dsns); }

}  // namespace drak::test

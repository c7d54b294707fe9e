// The services of the operating system that DRAK uses, behind one small interface.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace drak::platform {

// The path delimiter of this system; archive entry names always use '/'.
#ifdef _WIN32
inline constexpr char PathDelim = '\\';
#else
inline constexpr char PathDelim = '/';
#endif

// What the name of a program file ends in on this system ("" on POSIX, ".exe" on Windows).
#ifdef _WIN32
inline constexpr const char* ExecutableSuffix = ".exe";
#else
inline constexpr const char* ExecutableSuffix = "";
#endif

// Shell folder numbers as Windows knows them.
inline constexpr int CSIDL_COMMON_APPDATA = 0x23;
inline constexpr int CSIDL_PROGRAM_FILES = 0x26;
inline constexpr int CSIDL_PROGRAM_FILESX86 = 0x2A;

// The computer's name (on POSIX the host name up to the first dot); empty when unknown.
std::string ComputerName();

// The user's temporary folder, without guarantee of a trailing delimiter
// ($TMPDIR, else /tmp on POSIX).
std::string TempPath();

// The Wine prefix in which a Windows installation of the product lives on this computer:
// $WINEPREFIX, else ~/.wine. No trailing delimiter. Empty on Windows, where the installation
// lives on the system itself.
std::string WinePrefix();

// The path of a shell special folder (CSIDL number); empty when the system has no such folder.
// On POSIX these lie inside the Wine prefix (drive_c/ProgramData, drive_c/Program Files, ...).
std::string SpecialFolderPath(int csidl);

// Maps a Windows path with a drive letter ("c:\Program Files\Corvante") to a path of this
// system (on POSIX through the prefix's dosdevices/c:; on Windows it is that path). Other
// paths are returned unchanged, with '\' turned into the local delimiter (on Windows '/'
// into '\').
std::string MapWindowsPath(const std::string& windowsPath);

// One system ODBC data source: its name and the name of its driver.
struct OdbcDataSource {
  std::string name;
  std::string driver;
  bool driverIsText = true;  // false: the registry holds the driver as another type than text
};

// The system ODBC data sources ("ODBC Data Sources" section), in the order they are read.
// Returns nullopt when that list cannot be opened at all.
std::optional<std::vector<OdbcDataSource>> OdbcSystemDataSources();

// A value of one system data source (for example "DBQ"); nullopt when the data source does not
// exist, the empty text when the value is missing. `isText` becomes false when the value is
// there but of another type than text (the registry's binary and number types).
std::optional<std::string> OdbcDataSourceValue(const std::string& dataSource,
                                               const std::string& key, bool* isText = nullptr);

// Windows-1252 <-> UTF-8. Characters that Windows-1252 cannot hold become '?'; the backup and
// the restore both use this one rule for passwords, so they always agree.
std::string Utf8ToWindows1252(const std::string& utf8);
std::string Windows1252ToUtf8(const std::string& bytes);
// True when text is well-formed UTF-8 (no overlong forms, no surrogates, at most U+10FFFF).
bool IsUtf8(const std::string& text);

// A steady millisecond clock taken as an unsigned 32-bit value, like GetTickCount.
std::uint32_t TickCount();

// The full path of the running program's own file.
std::string ModuleFileName();

// A value ("FileVersion", ...) of the Dutch block 041304E4 of a file's version information;
// empty when the file has none. On POSIX only the program's own file carries one.
std::string FileVersionValue(const std::string& fileName, const std::string& valueName);

// The entry of `folder` whose name equals `name` ignoring ASCII letter case, preferring an
// exact match; nullopt when there is none. Returns the name as it is on disk. On Windows the
// file system's own comparison decides (it ignores the case of other letters too).
std::optional<std::string> FindNameIgnoringCase(const std::string& folder, const std::string& name);

// The user's configuration folder for this program (on POSIX $XDG_CONFIG_HOME/drak, else
// ~/.config/drak; on Windows the user's roaming application data + "\DRAK"). No trailing
// delimiter; not created.
std::string ConfigFolder();

// The program's arguments as UTF-8, argv[0] first. On Windows they are taken from the
// command line itself, since main's argv holds them in the ANSI code page, which cannot hold
// every file name.
std::vector<std::string> ProgramArguments(int argc, char** argv);

// Makes the standard output pass bytes unchanged (Windows would turn "\n" into "\r\n").
void UseBinaryStandardOutput();

#ifdef _WIN32
// UTF-8 <-> UTF-16 for the calls of the system. A malformed sequence becomes U+FFFD.
std::wstring Utf8ToUtf16(const std::string& utf8);
std::string Utf16ToUtf8(const std::wstring& utf16);
// The path for a call of the system that takes long paths: a full path with the prefix
// "\\?\" (or "\\?\UNC\" for a share), '/' turned into '\'. A relative path is made full
// from the current folder first.
std::wstring SystemPath(const std::string& path);
#endif

}  // namespace drak::platform

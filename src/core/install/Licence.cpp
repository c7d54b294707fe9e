// Reading the licence numbers of an installation from its product database. The database
// engine (libmdb on POSIX, the Access ODBC driver on Windows) runs in the licence reader: this
// program file itself, started as a child process with a hidden argument and a time limit,
// because libmdb crashes on some damaged files (a zero-length page map is dereferenced as a
// null pointer) and can loop forever in mdb_open; a crash or a hang then ends the child, not
// this program.
#include "core/install/Licence.h"

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/Cursor.h"
#include "core/Errors.h"
#include "core/Tools.h"
#include "core/install/LicenceReader.h"
#include "core/install/LicenceTable.h"
#include "core/install/MdbReaderProtocol.h"
#include "platform/File.h"
#include "platform/Platform.h"

namespace drak {

namespace {

constexpr const char* kTable = "INSTELLINGENPAKKET";
constexpr const char* kColumn = "LicentieNummer";
constexpr auto kTimeLimit = std::chrono::milliseconds(10000);
// A little more than the values themselves: the length prefixes and the end line.
constexpr std::size_t kMaxOutput = mdbreader::kMaxOutput + 1024 * 1024;

// Where the last name of a path begins. std::filesystem is not used for paths here: on Windows
// it would read this UTF-8 text in the ANSI code page.
std::size_t LastNameAt(const std::string& path) { return ExtractFilePath(path).size(); }

// The reader: the program named by DRAK_MDB_READER when set (tests), else this program file,
// when its main() can be the reader. Empty when there is none.
std::string ReaderPath() {
  if (const char* env = std::getenv("DRAK_MDB_READER"); env && *env) return env;
  if (!LicenceReaderAvailable()) return {};
  return platform::ModuleFileName();
}

// How long the reader may take: DRAK_MDB_READER_TIME_LIMIT_MS when set (tests), else 10 s.
std::chrono::milliseconds TimeLimit() {
  if (const char* env = std::getenv("DRAK_MDB_READER_TIME_LIMIT_MS"); env && *env) {
    char* end = nullptr;
    const long ms = std::strtol(env, &end, 10);
    if (end && *end == '\0' && ms > 0) return std::chrono::milliseconds(ms);
  }
  return kTimeLimit;
}

[[noreturn]] void Fail(const std::string& message) { throw EDatabaseError(message); }

platform::ChildResult RunReader(const std::string& reader, const std::string& database) {
  platform::ChildRequest request;
  request.argv = {reader, kLicenceReaderArgument, database, kTable, kColumn};
  // Variables that change what the engine opens or how it converts text are not passed on.
  request.withoutVariables = mdbreader::EngineVariables();
  request.outputLimit = kMaxOutput;
  request.timeLimit = TimeLimit();
  platform::ChildResult result;
  if (platform::Status s = platform::RunChild(request, result); !s)
    Fail("Het programma " + reader + " om de database " + database +
         " te lezen kan niet worden gestart: " + DescribePathError(s.Code(), reader) + ".");
  return result;
}

// Parses "<len>:<bytes>\n" lines up to "OK <rows>\n". False when the answer is not complete.
bool ParseValues(const std::string& out, std::vector<std::string>& values) {
  std::size_t p = 0;
  const std::string end = std::string(mdbreader::kEndMarker) + " ";
  while (p < out.size()) {
    if (out.compare(p, end.size(), end) == 0) {
      const auto nl = out.find('\n', p);
      if (nl == std::string::npos || nl + 1 != out.size()) return false;
      const std::string count = out.substr(p + end.size(), nl - p - end.size());
      return !count.empty() && count.find_first_not_of("0123456789") == std::string::npos &&
             std::to_string(values.size()) == count;
    }
    const auto colon = out.find(':', p);
    if (colon == std::string::npos || colon == p || colon - p > 12) return false;
    const std::string len = out.substr(p, colon - p);
    if (len.find_first_not_of("0123456789") != std::string::npos) return false;
    const std::size_t n = std::stoull(len);
    if (colon + 1 + n >= out.size() || out[colon + 1 + n] != '\n') return false;
    values.push_back(out.substr(colon + 1, n));
    p = colon + 2 + n;
  }
  return false;
}

}  // namespace

std::string ReadLicenceNumbers(const std::string& databaseFolder) {
  std::string folder = IncludeTrailingPathDelimiter(databaseFolder);
  platform::EntryInfo info;
  if (!platform::QueryEntry(folder, info, platform::Links::Followed)) {
    // "Data/Database" may be spelled "Data/DATABASE" on disk.
    std::string trimmed = databaseFolder;
    while (trimmed.size() > 1 && LastNameAt(trimmed) == trimmed.size()) trimmed.pop_back();
    const std::size_t at = LastNameAt(trimmed);
    const std::string parent = trimmed.substr(0, at);
    if (const auto found = platform::FindNameIgnoringCase(parent, trimmed.substr(at)))
      folder = IncludeTrailingPathDelimiter(parent + *found);
  }
  const auto name = platform::FindNameIgnoringCase(folder, "hypdatabase.mdb");
  if (!name) return {};
  std::string path = folder + *name;
  if (!platform::QueryEntry(path, info, platform::Links::Followed) ||
      info.kind == platform::EntryKind::Folder)
    return {};

  ScopedHourglass hourglass;
  // An absolute name, so that libmdb never looks the file up along MDBPATH.
  path = platform::NormalPath(platform::AbsolutePath(path));

  // A file we may not read is not a damaged one; say so before libmdb reports it as no
  // database at all. (Non-blocking, so that a pipe of that name cannot stall the search.)
  if (info.kind == platform::EntryKind::File) {
    platform::File file;
    if (platform::Status s = file.Open(path, platform::FileMode::Read); !s)
      Fail("De database " + path + " kan niet worden geopend: " +
           (s.Kind() == platform::ErrorKind::NoAccess
                ? std::string("u hebt geen toegang tot het bestand")
                : DescribePathError(s.Code(), path)) +
           ".");
  }

  const std::string reader = ReaderPath();
  if (reader.empty() || !platform::IsExecutableFile(reader))
    Fail("De database " + path + " kan niet worden gelezen: het programma om de database te " +
         "lezen is niet gevonden" + (reader.empty() ? std::string() : " (" + reader + ")") + ".");

  const platform::ChildResult r = RunReader(reader, path);
  if (r.timedOut)
    Fail("Het lezen van de database " + path +
         " duurde te lang en is afgebroken; het bestand is waarschijnlijk beschadigd.");
  if (r.tooLarge || (r.exited && r.exitCode == mdbreader::kExitTooLarge))
    Fail("De database " + path + " is beschadigd: de tabel " + kTable + " is te groot.");
  if (r.crashed) Fail("De database " + path + " is beschadigd en kan niet worden gelezen.");
  if (!r.exited) Fail("De database " + path + " kan niet worden gelezen.");

  using namespace mdbreader;
  switch (r.exitCode) {
    case kExitOk:
      break;
    case kExitOpen: {
      // The engine's own words where it gave them; otherwise it took the file for no database.
      const std::string marker = std::string(kDiagnosticMarker) + " ";
      if (r.output.compare(0, marker.size(), marker) == 0) {
        const std::string why = r.output.substr(marker.size(), r.output.find('\n') - marker.size());
        if (!why.empty())
          Fail("De database " + path +
               " kan niet worden geopend; het databasestuurprogramma meldt: " + why);
      }
      Fail("De database " + path + " kan niet worden geopend: het is geen Access-database.");
    }
    case kExitNotJet:
      Fail("Het bestand " + path +
           " is geen Access-database in een bekend formaat (Jet 3 of Jet 4) of is beschadigd.");
    case kExitDamaged:
      Fail("De database " + path + " is beschadigd of onvolledig (de bestandsgrootte klopt niet).");
    case kExitCatalog:
      Fail("De database " + path +
           " is beschadigd: de lijst met tabellen kan niet worden gelezen.");
    case kExitDamagedTable:
      Fail("De database " + path + " is beschadigd: de tabel " + kTable +
           " kan niet volledig worden gelezen.");
    case kExitNoTable:
      Fail("De database " + path + " bevat geen tabel " + kTable + ".");
    case kExitNoDriver:
      Fail("De database " + path +
           " kan niet worden gelezen: het ODBC-stuurprogramma \"Microsoft Access Driver (*.mdb)\" "
           "is niet geïnstalleerd.");
    case kExitNoColumn:
      Fail("De tabel " + std::string(kTable) + " in de database " + path + " heeft geen veld " +
           kColumn + ".");
    default:
      // Any other end of the reader is a failure inside libmdb (a sanitizer, for one, turns a
      // crash into an exit code).
      Fail("De database " + path + " is beschadigd en kan niet worden gelezen (foutcode " +
           std::to_string(r.exitCode) + ").");
  }

  std::vector<std::string> values;
  if (!ParseValues(r.output, values))
    Fail("De database " + path + " kan niet worden gelezen: onvolledig antwoord van " + reader +
         ".");
  std::string result;
  for (const auto& v : values) result += v + ", ";
  if (!result.empty()) result.resize(result.size() - 2);
  return result;
}

}  // namespace drak

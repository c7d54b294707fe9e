// The licence reader: prints one text column of one table of a Jet 3 or Jet 4 database, row by
// row.
//
// Usage: PROGRAM --drak-licentielezer DATABASE TABLE COLUMN
// Output on stdout: one line per row, "<byte length>:<UTF-8 bytes>\n", then "OK <rows>\n".
// The database engine can crash or loop on damaged files, so the program that needs the values
// runs this as a child process and treats anything but exit code 0 with the final line as
// failure. The file's kind and length are checked here, the same on every system, before the
// engine sees it.
#include "core/install/LicenceReader.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/install/LicenceTable.h"
#include "core/install/MdbReaderProtocol.h"
#include "platform/File.h"
#include "platform/Platform.h"

namespace drak::mdbreader {

bool ColumnValues::Add(std::string value) {
  // A little more than the bytes themselves: the line's length prefix and its end.
  FBytes += value.size() + 16;
  if (FBytes > kMaxOutput) return false;
  FValues.push_back(std::move(value));
  return true;
}

namespace {

constexpr int kJet3 = 0;
constexpr int kJet4 = 1;

// The file's header page: zero, then the format's name, and at 0x14 the engine version.
constexpr std::size_t kHeaderSize = 0x18;

std::int64_t PageSize(int version) { return version == kJet3 ? 2048 : 4096; }

// Whether the file begins like an Access database (the name of the format in its header);
// version is then the engine version the header gives.
bool ReadJetHeader(const std::string& path, int& version) {
  drak::platform::File f;
  if (!f.Open(path, drak::platform::FileMode::Read)) return false;
  std::array<char, kHeaderSize> head{};
  std::size_t got = 0;
  if (!f.ReadAt(head.data(), head.size(), 0, got) || got != head.size()) return false;
  if (head[0] != 0 || std::memcmp(head.data() + 4, "Standard Jet DB", 16) != 0) return false;
  std::uint32_t v = 0;
  for (int k = 3; k >= 0; --k) v = (v << 8) | static_cast<unsigned char>(head[0x14 + k]);
  version = static_cast<int>(v);
  return true;
}

int Run(const std::string& path, const std::string& table, const std::string& column) {
  // Only an existing regular file is handed to the engine (libmdb, for one, searches MDBPATH
  // for a name it cannot open, and loops forever on an empty entry there).
  drak::platform::EntryInfo info;
  if (!drak::platform::QueryEntry(path, info, drak::platform::Links::Followed) ||
      info.kind != drak::platform::EntryKind::File)
    return kExitOpen;
  // An empty or zeroed file would pass for a Jet 3 database with libmdb.
  JetFile file{path, 0, info.size};
  if (!ReadJetHeader(path, file.version)) return kExitNotJet;
  // Jet 3 (Access 97) and Jet 4 (Access 2000 to 2003); the later formats are not .mdb files.
  if (file.version != kJet3 && file.version != kJet4) return kExitNotJet;
  // The file is a whole number of pages (2 KiB for Jet 3, 4 KiB for Jet 4), at least the
  // header, the page map and the catalog definition. An engine may read a cut-off file
  // without complaint and report whatever it finds in the pages that are left.
  const std::int64_t pageSize = PageSize(file.version);
  if (info.size % pageSize != 0 || info.size < 3 * pageSize) return kExitDamaged;

  // The values are held back until every row was read: a damaged table gives no values.
  ColumnValues values;
  if (const int rc = ReadColumn(file, table, column, values); rc != kExitOk) return rc;

  for (const auto& v : values.Values()) {
    std::printf("%zu:", v.size());
    std::fwrite(v.data(), 1, v.size(), stdout);
    std::fputc('\n', stdout);
  }
  std::printf("%s %zu\n", kEndMarker, values.Values().size());
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) return kExitOutput;
  return kExitOk;
}

}  // namespace
}  // namespace drak::mdbreader

namespace drak {

namespace {
std::atomic<bool> gReaderAvailable{false};
}  // namespace

std::optional<int> RunLicenceReaderIfAsked(int argc, char** argv) {
  gReaderAvailable = true;
  if (argc < 2 || std::strcmp(argv[1], kLicenceReaderArgument) != 0) return std::nullopt;
  const auto args = platform::ProgramArguments(argc, argv);
  if (args.size() != 5) {
    std::fprintf(stderr, "usage: %s %s DATABASE TABLE COLUMN\n", argv[0], kLicenceReaderArgument);
    return mdbreader::kExitUsage;
  }
  platform::UseBinaryStandardOutput();
  return mdbreader::Run(args[2], args[3], args[4]);
}

bool LicenceReaderAvailable() { return gReaderAvailable; }

}  // namespace drak

// A generated Quarn data folder of benchmark size, and a backup of it, for the run benchmarks.
#pragma once

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/backup/BackupRun.h"
#include "core/Globals.h"
#include "core/Tools.h"
#include "core/install/DataFolder.h"
#include "core/zip/ZipEntryList.h"

namespace drak::bench {

struct BenchDataSpec {
  // The databases (at most four); the first is the largest. Together with the documents about
  // 290 MiB, half of it in the databases, as a real data folder.
  std::vector<std::int64_t> databaseMB = {96, 25, 15, 9};
  int clients = 100;            // Uitvoer/Klant NNN folders
  int documentsPerClient = 30;  // spread over Uitvoer/Klant NNN/Jaar YYYY[/Bijlagen]
  // A decade of small produced documents (0.2 to 3 KB each) in Uitvoer/Archief/Map NNNN,
  // besides the rest; 0 leaves them out.
  int smallDocuments = 0;
  int smallFolders = 2000;
};

// The many-documents shape: 100,000 small documents in 2,000 folders beside the databases.
inline BenchDataSpec ManyDocumentsSpec() {
  BenchDataSpec s;
  s.smallDocuments = 100000;
  return s;
}

// The 100,000 small documents alone, with no databases and no other documents beside them:
// what a tree of many files costs by itself.
inline BenchDataSpec DocumentsOnlySpec() {
  BenchDataSpec s = ManyDocumentsSpec();
  s.databaseMB = {};
  s.clients = 0;
  return s;
}

struct BenchData {
  std::string dataFolder;  // ends in '/'
  std::int64_t bytes = 0;  // total size of the files written
  std::int64_t files = 0;
};

namespace detail {

// xorshift64*: fast and reproducible.
struct Rng {
  std::uint64_t s;
  explicit Rng(std::uint64_t seed) : s(seed * 0x9E3779B97F4A7C15ull + 1) {}
  std::uint64_t next() {
    s ^= s >> 12;
    s ^= s << 25;
    s ^= s >> 27;
    return s * 2685821657736338717ull;
  }
  std::uint32_t below(std::uint32_t n) { return static_cast<std::uint32_t>(next() % n); }
};

inline const std::vector<std::string>& Words() {
  static const std::vector<std::string> w = {"Jansen",
                                             "de Vries",
                                             "van den Berg",
                                             "Bakker",
                                             "Visser",
                                             "Smit",
                                             "Meijer",
                                             "de Boer",
                                             "Mulder",
                                             "Bos",
                                             "Vos",
                                             "Peters",
                                             "Hendriks",
                                             "Dekker",
                                             "Brouwer",
                                             "Dijkstra",
                                             "Hoofdstraat",
                                             "Kerkweg",
                                             "Dorpsstraat",
                                             "Amsterdam",
                                             "Rotterdam",
                                             "Utrecht",
                                             "Zwolle",
                                             "hypotheek",
                                             "annuiteit",
                                             "lineair",
                                             "aflossingsvrij",
                                             "rente",
                                             "looptijd",
                                             "taxatie",
                                             "verzekering",
                                             "overlijdensrisico",
                                             "arbeidsongeschiktheid",
                                             "pensioen",
                                             "lijfrente",
                                             "maatschappij",
                                             "offerte",
                                             "advies",
                                             "klant",
                                             "partner",
                                             "inkomen",
                                             "woning",
                                             "waarde",
                                             "NHG",
                                             "box 1",
                                             "box 3",
                                             "maandlast",
                                             "bruto",
                                             "netto",
                                             "fiscaal",
                                             "vermogen"};
  return w;
}

inline void Text(Rng& r, std::string& out, std::size_t n) {
  const auto& w = Words();
  while (out.size() < n) {
    out += w[r.below(static_cast<std::uint32_t>(w.size()))];
    out += r.below(9) == 0 ? ".\r\n" : " ";
    if (r.below(12) == 0) out += std::to_string(r.below(250000)) + ",00 ";
  }
  out.resize(n);
}

inline void Random(Rng& r, std::string& out, std::size_t n) {
  const std::size_t start = out.size();
  out.resize(start + n);
  for (std::size_t i = 0; i < n; i += 8) {
    const std::uint64_t v = r.next();
    for (std::size_t k = 0; k < 8 && i + k < n; ++k)
      out[start + i + k] = static_cast<char>(v >> (8 * k));
  }
}

// One 4 KB page the way a Jet database fills them: record pages with fixed fields, short
// texts and free space, index pages with sorted keys, blob pages, and empty pages.
inline void DatabasePage(Rng& r, std::string& out, std::uint32_t pageNo, std::uint32_t& rowId) {
  constexpr std::size_t kPage = 4096;
  const std::size_t start = out.size();
  const std::uint32_t kind = r.below(100);
  auto put32 = [&](std::uint32_t v) {
    for (int k = 0; k < 4; ++k) out += static_cast<char>(v >> (8 * k));
  };
  out += static_cast<char>(kind < 72 ? 1 : kind < 87 ? 4 : 2);
  out += '\x01';
  put32(pageNo);
  if (kind < 72) {  // records
    const std::size_t fill = kPage * (40 + r.below(45)) / 100;
    while (out.size() - start + 160 < fill) {
      put32(++rowId);
      put32(1000 + r.below(60));                                // foreign key
      put32(20140101 + 100 * r.below(12));                      // date-like
      put32(r.below(4) == 0 ? r.below(500000) * 100 : 250000);  // amount, mostly a default
      out.append(6, '\0');
      std::string t;
      Text(r, t, 12 + r.below(60));
      out += static_cast<char>(t.size());
      out += t;
      if (r.below(40) == 0) Random(r, out, 16);  // a GUID
    }
  } else if (kind < 87) {  // index: sorted keys
    std::uint32_t key = rowId > 4000 ? rowId - r.below(4000) : 0;
    while (out.size() - start + 12 < kPage) {
      put32(key += 1 + r.below(3));
      put32(pageNo / 3 + r.below(64));
      out += '\0';
    }
  } else if (kind < 89) {  // memo and OLE data
    Random(r, out, kPage / 2 + r.below(kPage / 2) - 8);
  }
  out.resize(start + kPage, '\0');
}

inline void WriteBytes(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!f) throw std::runtime_error("cannot write " + path);
}

}  // namespace detail

// Names a data shape, so that generated data and backups of another shape are never taken for it.
inline std::string ShapeTag(const BenchDataSpec& shape) {
  std::string tag = "v2";
  for (auto mb : shape.databaseMB) tag += "-" + std::to_string(mb);
  tag += "-" + std::to_string(shape.clients) + "x" + std::to_string(shape.documentsPerClient);
  if (shape.smallDocuments > 0)
    tag += "-s" + std::to_string(shape.smallDocuments) + "in" + std::to_string(shape.smallFolders);
  return tag;
}

// Builds the data folder below root (root/Data/) unless a complete one of the same shape is
// there already. Databases compress to roughly a sixth; documents are a mix of text (highly
// compressible), office-like files (partly compressed content) and scans (incompressible).
inline BenchData MakeBenchData(const std::string& root, const BenchDataSpec& shape = {}) {
  namespace fs = std::filesystem;
  using namespace detail;
  BenchData d;
  d.dataFolder = root + "/Data/";
  const std::string tag = ShapeTag(shape);
  const std::string marker = root + "/.complete-" + tag;

  const char* dbNames[] = {"HypDatabase.mdb", "KantoorDatabase.mdb", "HypMaatschappijdb.mdb",
                           "Info.mdb"};
  const bool reuse = fs::exists(marker);
  if (!reuse) {
    fs::remove_all(root + "/Data");
    for (const char* sub : {"Database", "Etc", "Layout", "Rapport/Uitvoer"})
      fs::create_directories(d.dataFolder + sub);
    detail::WriteBytes(d.dataFolder + "Database/updates.ini", "[Updates]\r\nVersie=5.2.1\r\n");
  }
  for (std::size_t i = 0; i < shape.databaseMB.size() && i < 4; ++i) {
    const std::string path = d.dataFolder + "Database/" + dbNames[i];
    if (!reuse) {
      Rng r(100 + i);
      std::ofstream f(path, std::ios::binary | std::ios::trunc);
      std::string chunk;
      std::uint32_t rowId = 0;
      const std::int64_t pages = shape.databaseMB[i] * 256;
      for (std::int64_t p = 0; p < pages; ++p) {
        DatabasePage(r, chunk, static_cast<std::uint32_t>(p), rowId);
        if (chunk.size() >= (1u << 20)) {
          f.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
          chunk.clear();
        }
      }
      f.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
      if (!f) throw std::runtime_error("cannot write " + path);
    }
    d.bytes += static_cast<std::int64_t>(fs::file_size(path));
    ++d.files;
  }
  Rng r(7);
  for (int c = 0; c < shape.clients; ++c) {
    char client[32];
    std::snprintf(client, sizeof client, "Klant %03d", c);
    for (int k = 0; k < shape.documentsPerClient; ++k) {
      const int year = 2010 + k % 5;
      std::string folder =
          d.dataFolder + "Rapport/Uitvoer/" + client + "/Jaar " + std::to_string(year);
      if (k % 7 == 3) folder += "/Bijlagen";
      std::string bytes, name;
      const std::uint32_t kind = r.below(10);
      if (kind < 5) {  // letters and reports: text
        name = "Advies " + std::to_string(k) + ".rtf";
        bytes = "{\\rtf1\\ansi ";
        Text(r, bytes, 8000 + r.below(60000));
      } else if (kind < 8) {  // office files: mostly compressed parts, some text
        name = "Offerte " + std::to_string(k) + ".docx";
        bytes = "PK\x03\x04";
        Text(r, bytes, 2000 + r.below(6000));
        Random(r, bytes, 10000 + r.below(50000));
      } else {  // scans and photos
        name = "Scan " + std::to_string(k) + ".jpg";
        bytes = "\xFF\xD8\xFF\xE0";
        Random(r, bytes, 30000 + r.below(150000));
      }
      const std::string path = folder + "/" + name;
      if (!reuse) detail::WriteBytes(path, bytes);
      d.bytes += static_cast<std::int64_t>(bytes.size());
      ++d.files;
    }
  }
  Rng small(11);
  for (int k = 0; k < shape.smallDocuments; ++k) {
    char folder[48], name[48];
    std::snprintf(folder, sizeof folder, "Rapport/Uitvoer/Archief/Map %04d/",
                  k % std::max(1, shape.smallFolders));
    std::snprintf(name, sizeof name, "Notitie %06d.txt", k);
    std::string bytes;
    Text(small, bytes, 200 + small.below(2800));
    if (!reuse) detail::WriteBytes(d.dataFolder + folder + name, bytes);
    d.bytes += static_cast<std::int64_t>(bytes.size());
    ++d.files;
  }
  if (!reuse) {
    fs::create_directories(d.dataFolder + "Rapport/Uitvoer/Leeg");
    detail::WriteBytes(d.dataFolder + "Rapport/Uitvoer/.verborgen.txt", "verborgen\n");
    detail::WriteBytes(marker, tag);
  }
  return d;
}

// A backup of the benchmark data folder written by our own run (made once and kept):
// root/Backup/Bench-<shape tag>.zip with the password prefix + "bench".
struct BenchBackup {
  std::string archive;
  std::string userPassword = "bench";
  std::string archivePassword = "Wendakor#58!bench";
};

class NullSink : public IRunSink {
 public:
  void LogLine(const std::string&) override {}
  void Progress(double, double) override {}
  void Pump() override {}
};

// Runs one backup of dataFolder into folder/name.zip (no date suffix) through TBackupRun, the
// data folder read once and measured first for the manifest, as the command line does.
inline bool RunBenchBackup(const std::string& dataFolder, const std::string& folder,
                           const std::string& name, const std::string& userPassword,
                           const std::string& tempFolder) {
  TGlobals g;
  g.SetStringItem("TargetFolder", folder);
  g.SetStringItem("TargetFilename", name);
  g.SetBooleanItem("TargetFilenameAddDate", false);
  g.SetStringItem("TargetFilePassword", userPassword);
  g.SetBooleanItem("CopyDRAK", false);
  g.SetStringItem("SourceFolder", dataFolder);
  g.SetStringItem("LicentieCode", "BENCH-0001");
  const auto listing = zip::TFolderListing::Read(dataFolder);
  const FolderMeasure measure = MeasureFolder(*listing);
  g.SetStringItem("FilesOmvang", SizeToText(measure.totalSize));
  g.SetStringItem("FilesAantal", std::to_string(measure.entryCount));
  NullSink sink;
  RunContext context;
  context.tempFolder = [tempFolder] { return tempFolder; };
  TBackupRun run(sink, context);
  BackupRequest request = BackupRequestFrom(g);
  request.listing = listing;
  return run.Execute(request);
}

inline BenchBackup MakeBenchBackup(const std::string& root, const BenchDataSpec& shape = {}) {
  const BenchData data = MakeBenchData(root, shape);
  BenchBackup b;
  std::filesystem::create_directories(root + "/Backup");
  std::filesystem::create_directories(root + "/Temp");
  const std::string name = "Bench-" + ShapeTag(shape);
  b.archive = root + "/Backup/" + name + ".zip";
  if (!std::filesystem::exists(b.archive) &&
      !RunBenchBackup(data.dataFolder, root + "/Backup", name, b.userPassword, root + "/Temp/"))
    throw std::runtime_error("the benchmark backup failed");
  return b;
}

}  // namespace drak::bench
